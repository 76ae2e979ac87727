#include "http/server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>
#include <string>

#include "core/os_error.hpp"
#include "http/cancelled.hpp"
#include "http/connection_set.hpp"
#include "log/log.hpp"

namespace vireon::http {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto kTok = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view kTarget = "mcp_vireon::http";

// Errors that end the listener itself: it was closed, or its descriptor is not (or no longer) a
// listening socket. Every other error belongs to one incoming connection or to a passing shortage.
bool is_listener_error(const boost::system::error_code& ec) {
  return ec == asio::error::bad_descriptor || ec == asio::error::operation_aborted ||
         ec == asio::error::invalid_argument || ec == asio::error::not_socket || ec == asio::error::fault;
}

// Errors of one incoming connection: it is dropped and the next one accepted at once.
bool is_connection_error(const boost::system::error_code& ec) {
  return ec == asio::error::connection_aborted || ec == asio::error::connection_reset ||
         ec == asio::error::connection_refused;
}

// Out of descriptors and the like: waits a moment instead of spinning. False when the loop was
// cancelled meanwhile: that ended the pause, and the loop's next wait would not see it.
asio::awaitable<bool> pause_after_failure(const asio::any_io_executor& executor) {
  asio::steady_timer pause(executor, std::chrono::seconds(1));
  co_await pause.async_wait(kTok);
  co_return !co_await cancelled();
}

// Hands an accepted connection to its worker. A failure (memory, say) loses this connection only.
void start_connection(asio::ip::tcp::socket socket, const std::shared_ptr<const Router>& router,
                      const ServeOptions& options, const std::shared_ptr<ConnectionSet>& connections) {
  std::shared_ptr<Connection> connection;
  try {
    // Small writes (an event of a stream, the end of a chunked body) go out at once instead of
    // waiting for the peer's delayed acknowledgement of the previous one.
    boost::system::error_code nodelay_ec;
    socket.set_option(asio::ip::tcp::no_delay(true), nodelay_ec);
    connection = std::make_shared<Connection>(std::move(socket), router, options);
    connections->add(connection);
    auto slot = connection->cancel_slot();
    asio::co_spawn(connection->executor(), connection->run(),
                   asio::bind_cancellation_slot(slot, [connection, connections](std::exception_ptr) mutable {
                     const Connection* key = connection.get();
                     connection.reset();
                     connections->remove(key);
                   }));
  } catch (const std::exception& e) {
    if (connection) connections->remove(connection.get());
    VLOG_ERROR(kTarget, nullptr, "failed to start connection", {"error", e.what()});
  }
}

// Accepts until cancelled (the empty text) or until the listener fails (its error text). Nothing
// that concerns one connection ends the loop.
asio::awaitable<std::string> accept_connections(asio::ip::tcp::acceptor& acceptor, std::shared_ptr<const Router> router,
                                                ServeOptions options, std::shared_ptr<ConnectionSet> connections) {
  co_await asio::this_coro::throw_if_cancelled(false);
  const auto workers = std::move(options.workers);
  std::size_t turn = 0;
  for (;;) {
    auto executor = workers.empty() ? acceptor.get_executor() : workers[turn++ % workers.size()];
    std::optional<asio::ip::tcp::socket> socket;
    std::string setup_error;
    try {
      // A worker's context is run by one thread, which keeps a connection's work in order by
      // itself; the listener's executor may be run by several, so there it gets a strand.
      if (workers.empty()) socket.emplace(asio::make_strand(executor));
      else socket.emplace(executor);
    } catch (const std::exception& e) {
      setup_error = e.what();
    }
    if (!socket) {
      VLOG_ERROR(kTarget, nullptr, "failed to prepare a connection", {"error", setup_error});
      if (!co_await pause_after_failure(acceptor.get_executor())) co_return std::string();
      continue;
    }
    auto [ec] = co_await acceptor.async_accept(*socket, kTok);
    if (co_await cancelled()) co_return std::string();
    if (ec) {
      if (is_connection_error(ec)) continue;
      if (is_listener_error(ec) || !acceptor.is_open()) co_return os_error_text(ec);
      VLOG_ERROR(kTarget, nullptr, "accept error", {"error", ec.message()});
      if (!co_await pause_after_failure(acceptor.get_executor())) co_return std::string();
      continue;
    }
    start_connection(std::move(*socket), router, options, connections);
  }
}

// As accept_connections, with whatever it throws turned into the listener's failure: the loop and
// the shutdown wait run side by side, and an exception there would only be seen once the wait ends.
asio::awaitable<std::string> accept_loop(asio::ip::tcp::acceptor& acceptor, std::shared_ptr<const Router> router,
                                         ServeOptions options, std::shared_ptr<ConnectionSet> connections) {
  try {
    co_return co_await accept_connections(acceptor, std::move(router), std::move(options), std::move(connections));
  } catch (const std::exception& e) {
    co_return std::string("accept loop failed: ") + e.what();
  }
}

}  // namespace

asio::awaitable<std::optional<std::string>> serve(asio::ip::tcp::acceptor acceptor, Router router,
                                                  asio::awaitable<void> shutdown, ServeOptions options) {
  auto shared_router = std::make_shared<const Router>(std::move(router));
  auto connections = std::make_shared<ConnectionSet>(co_await asio::this_coro::executor);
  auto ended = co_await (accept_loop(acceptor, shared_router, options, connections) || std::move(shutdown));
  boost::system::error_code ignored;
  acceptor.close(ignored);
  connections->stop_all();
  co_await connections->async_wait_empty();
  if (ended.index() == 0) co_return std::get<0>(ended);
  co_return std::nullopt;
}

}  // namespace vireon::http
