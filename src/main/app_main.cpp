/*
 * Starts the application. It sets up logging, binds the fixed loopback listener, loads
 * configuration and builds state, announces the address, and tries to open a browser. It then
 * builds the router and serves until interrupted. A bind failure is reported on standard error and
 * ends with status 1 before any configuration is read, while a browser failure is only a warning.
 */
#include "main/app_main.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <cstdio>
#include <iostream>

#include <fmt/format.h>

#include "app/build_router.hpp"
#include "core/builtin_settings.hpp"
#include "core/os_error.hpp"
#include "log/log.hpp"
#include "main/browser.hpp"
#include "main/command_line.hpp"
#include "main/serving.hpp"
#include "storage/config.hpp"

namespace vireon::main {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Binds 127.0.0.1:7777 the way a standard listener does (address reuse on, default backlog).
std::optional<tcp::acceptor> bind_listener(asio::io_context& ioc, std::string* error) {
  tcp::endpoint endpoint(asio::ip::make_address_v4(builtin::kListenHost), builtin::kListenPort);
  tcp::acceptor acceptor(ioc);
  boost::system::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  // Each step runs only while ec is clear, so ec ends holding the first failure and the later
  // steps are skipped.
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    *error = os_error_text(ec.value());
    return std::nullopt;
  }
  return acceptor;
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

  // Configuration and the tests directory are read only after the port is held, so a taken port
  // ends the process first.
  auto state = app::make_app_state(storage::load_config(), tests_dir_from_args(args));

  std::cout << "Vireon listening on " << builtin::kPublicLocalUrl << std::endl;

  if (auto warning = open_browser(browser_launcher(), std::string(builtin::kPublicLocalUrl)))
    std::cerr << "warning: could not open browser: " << *warning << std::endl;

  // This is a copy, so the caller's settings stay untouched while the worker executors are added.
  auto router_settings = settings;
  router_settings.workers = workers;  // the tunnel's forwarder spreads its connections over them
  auto router = app::build_router(std::move(state), router_settings);
  // Serving begins: from here on SIGINT drains the server instead of ending the process.
  return serve_until_interrupted(ioc, std::move(*acceptor), std::move(router), std::move(workers));
}

}  // namespace vireon::main
