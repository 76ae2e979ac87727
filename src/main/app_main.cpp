#include "main/app_main.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdio>
#include <iostream>

#include <fmt/format.h>

#include "core/builtin_settings.hpp"
#include "log/log.hpp"
#include "main/browser.hpp"
#include "assets/asset_lookup.hpp"
#include "http/router.hpp"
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

// Completes when the first SIGINT arrives; at once when registering for it fails.
asio::awaitable<void> shutdown_signal() {
  auto executor = co_await asio::this_coro::executor;
  asio::signal_set signals(executor);
  boost::system::error_code ec;
  signals.add(SIGINT, ec);
  if (ec) co_return;
  auto [wait_ec, sig] = co_await signals.async_wait(asio::as_tuple(asio::use_awaitable));
  (void)wait_ec;
  (void)sig;
}

}  // namespace

int app_main(asio::io_context& ioc, const std::vector<std::string>& args) {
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

  auto config = storage::load_config();
  (void)config;
  auto tests_dir = tests_dir_from_args(args);
  (void)tests_dir;

  std::cout << "Vireon listening on " << builtin::kPublicLocalUrl << std::endl;

  if (auto warning = open_browser(browser_launcher(), std::string(builtin::kPublicLocalUrl)))
    std::cerr << "warning: could not open browser: " << *warning << std::endl;

  http::Router router;
  router.fallback([](http::RequestContext& ctx) -> asio::awaitable<http::Response> {
    auto answer = assets::ui_fallback(ctx.request().target);
    co_return http::Response::bytes(static_cast<std::uint16_t>(answer.status), answer.content_type,
                                    std::string(answer.body));
  });
  auto done = asio::co_spawn(ioc, http::serve(std::move(*acceptor), std::move(router), shutdown_signal()),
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
