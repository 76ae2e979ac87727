#include "http/server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "http/connection_set.hpp"
#include "log/log.hpp"

namespace vireon::http {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto kTok = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view kTarget = "mcp_vireon::http";

// Errors of one incoming connection, not of the listener.
bool is_connection_error(const boost::system::error_code& ec) {
  return ec == asio::error::connection_aborted || ec == asio::error::connection_reset ||
         ec == asio::error::connection_refused;
}

asio::awaitable<std::string> accept_loop(asio::ip::tcp::acceptor& acceptor, std::shared_ptr<const Router> router,
                                         ServeOptions options, std::shared_ptr<ConnectionSet> connections) {
  co_await asio::this_coro::throw_if_cancelled(false);
  const auto workers = std::move(options.workers);
  std::size_t turn = 0;
  for (;;) {
    auto executor = workers.empty() ? acceptor.get_executor() : workers[turn++ % workers.size()];
    asio::ip::tcp::socket socket(asio::make_strand(executor));
    auto [ec] = co_await acceptor.async_accept(socket, kTok);
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none)
      co_return std::string();
    if (ec) {
      if (is_connection_error(ec)) continue;
      if (ec == asio::error::bad_descriptor || ec == asio::error::operation_aborted || !acceptor.is_open())
        co_return ec.message();
      // Out of descriptors and the like: wait a moment instead of spinning.
      VLOG_ERROR(kTarget, nullptr, "accept error", {"error", ec.message()});
      asio::steady_timer pause(acceptor.get_executor(), std::chrono::seconds(1));
      co_await pause.async_wait(kTok);
      continue;
    }
    // Small writes (an event of a stream, the end of a chunked body) go out at once instead of
    // waiting for the peer's delayed acknowledgement of the previous one.
    boost::system::error_code nodelay_ec;
    socket.set_option(asio::ip::tcp::no_delay(true), nodelay_ec);
    auto connection = std::make_shared<Connection>(std::move(socket), router, options);
    connections->add(connection);
    asio::co_spawn(connection->executor(), connection->run(),
                   [connection, connections](std::exception_ptr) mutable {
                     const Connection* key = connection.get();
                     connection.reset();
                     connections->remove(key);
                   });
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
