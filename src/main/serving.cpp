#include "main/serving.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "http/server.hpp"

namespace vireon::main {

namespace asio = boost::asio;

namespace {

// Completes when the first SIGINT arrives on `signals`; at once when there is none to wait on.
// The set stays registered until serving ends, so later interrupts cannot cut the drain short.
asio::awaitable<void> shutdown_signal(asio::signal_set* signals) {
  if (signals) co_await signals->async_wait(asio::as_tuple(asio::use_awaitable));
}

// The SIGINT registration, or none when it failed (making the set can fail too: it needs a pipe).
std::unique_ptr<asio::signal_set> register_interrupt(asio::io_context& ioc) {
  try {
    auto signals = std::make_unique<asio::signal_set>(ioc);
    boost::system::error_code ec;
    signals->add(SIGINT, ec);
    if (!ec) return signals;
  } catch (const std::exception&) {
  }
  return nullptr;
}

}  // namespace

int serve_until_interrupted(asio::io_context& ioc, asio::ip::tcp::acceptor acceptor, http::Router router,
                            std::vector<asio::any_io_executor> workers) {
  auto signals = register_interrupt(ioc);
  http::ServeOptions options;
  options.workers = std::move(workers);
  auto done =
      asio::co_spawn(ioc, http::serve(std::move(acceptor), std::move(router), shutdown_signal(signals.get()), options),
                     asio::use_future);
  std::optional<std::string> server_error;
  try {
    server_error = done.get();
  } catch (const std::exception& e) {
    server_error = e.what();
  }
  if (server_error) {
    std::cerr << "server error: " << *server_error << std::endl;
    std::fflush(stdout);
    return 1;
  }
  return 0;
}

}  // namespace vireon::main
