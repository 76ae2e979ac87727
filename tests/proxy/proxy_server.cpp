/*
 * Runs the proxy route on the real router and server for a test. The constructor binds an acceptor
 * to an ephemeral loopback port and records that port. It then spawns the serving coroutine on the
 * context before any thread runs it, so port() is valid as soon as construction returns. Serving
 * ends only when the stop timer, set never to expire, is cancelled. The destructor posts that
 * cancel onto the context, waits up to ten seconds for the serve future, then stops the context
 * and joins the threads.
 */
#include "tests/proxy/proxy_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>

#include "http/router.hpp"
#include "http/server.hpp"
#include "log/log.hpp"
#include "proxy/mcp_proxy.hpp"

namespace vireon::testing {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

asio::awaitable<void> wait_stop(asio::steady_timer& stop) {
  // as_tuple turns the cancel's operation_aborted into a value rather than an exception, so
  // cancelling stop_ ends this wait normally.
  co_await stop.async_wait(asio::as_tuple(asio::use_awaitable));
}

asio::awaitable<void> run_server(tcp::acceptor acceptor, asio::steady_timer& stop) {
  http::Router router;
  proxy::register_mcp_proxy_route(router);
  co_await http::serve(std::move(acceptor), std::move(router), wait_stop(stop));
}

}  // namespace

ProxyServer::ProxyServer(Lines lines) {
  stop_.expires_at(asio::steady_timer::time_point::max());
  tcp::acceptor acceptor(ctx_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  port_ = acceptor.local_endpoint().port();
  served_ = asio::co_spawn(ctx_, run_server(std::move(acceptor), stop_), asio::use_future);
  if (lines == Lines::held) {
    threads_.emplace_back([this] {
      log::ThreadLines held([this](void (*flush)()) {
        // Each new expires_after cancels a pending wait, whose handler ignores the error and still
        // flushes, so no flush is lost.
        late_flush_.expires_after(std::chrono::milliseconds(100));
        late_flush_.async_wait([flush](const boost::system::error_code&) { flush(); });
      });
      ctx_.run();
    });
    return;
  }
  for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { ctx_.run(); });
}

ProxyServer::~ProxyServer() {
  asio::post(ctx_, [this] { stop_.cancel(); });
  // If serving has not ended within ten seconds, the context is stopped regardless.
  served_.wait_for(std::chrono::seconds(10));
  ctx_.stop();
  for (auto& t : threads_) t.join();
}

}  // namespace vireon::testing
