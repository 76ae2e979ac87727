#include "main/app_main.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_future.hpp>
#include <csignal>
#include <cstdio>
#include <iostream>

#include <fmt/format.h>

#include "core/builtin_settings.hpp"
#include "log/log.hpp"
#include "main/browser.hpp"
#include "app/build_router.hpp"
#include "http/server.hpp"
#include "main/command_line.hpp"
#include "storage/config.hpp"

namespace vireon::startup {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

std::string os_error_text(const boost::system::error_code& ec) {
  return fmt::format("{} (os error {})", ec.message(), ec.value());
}

// Binds 127.0.0.1:7777 the way a standard listener does (address reuse on, default backlog).
std::optional<tcp::acceptor> bind_listener(asio::io_context& ioc, std::string* error) {
  tcp::endpoint endpoint(asio::ip::make_address_v4(builtin::kListenHost), builtin::kListenPort);
  tcp::acceptor acceptor(ioc);
  boost::system::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    *error = os_error_text(ec);
    return std::nullopt;
  }
  return acceptor;
}

// Completes when the first SIGINT arrives on `signals`; at once when registering for it failed.
// The set stays registered until start-up ends, so later interrupts cannot cut the drain short.
asio::awaitable<void> shutdown_signal(asio::signal_set& signals, bool registered) {
  if (registered) co_await signals.async_wait(asio::as_tuple(asio::use_awaitable));
}

}  // namespace

int app_main(asio::io_context& ioc, std::vector<asio::any_io_executor> workers, const std::vector<std::string>& args,
             const app::RouterSettings& settings) {
  log::init_from_env();

  std::string bind_error;
  auto acceptor = bind_listener(ioc, &bind_error);
  if (!acceptor) {
    std::cerr << fmt::format("error: failed to bind on {}:{}: {}", builtin::kListenHost, builtin::kListenPort,
                             bind_error)
              << std::endl;
    std::fflush(stdout);
    return 1;
  }

  auto state = app::make_app_state(storage::load_config(), tests_dir_from_args(args));

  std::cout << "Vireon listening on " << builtin::kPublicLocalUrl << std::endl;

  if (auto warning = open_browser(browser_launcher(), std::string(builtin::kPublicLocalUrl)))
    std::cerr << "warning: could not open browser: " << *warning << std::endl;

  auto router = app::build_router(std::move(state), settings);
  // Serving begins: from here on SIGINT drains the server instead of ending the process.
  asio::signal_set signals(ioc);
  boost::system::error_code signal_ec;
  signals.add(SIGINT, signal_ec);
  http::ServeOptions serve_options;
  serve_options.workers = std::move(workers);
  auto done = asio::co_spawn(ioc,
                             http::serve(std::move(*acceptor), std::move(router),
                                         shutdown_signal(signals, !signal_ec), std::move(serve_options)),
                             asio::use_future);
  auto server_error = done.get();
  if (server_error) {
    std::cerr << "server error: " << *server_error << std::endl;
    std::fflush(stdout);
    return 1;
  }
  return 0;
}

}  // namespace vireon::startup
