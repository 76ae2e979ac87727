// The proxy route on the real router and server, on 127.0.0.1 and an ephemeral port (printed as
// "port=N"), for the benchmark until the program itself serves it. Runs until standard input closes.
//   bench_proxy_server [worker threads]
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <vector>

#include "http/router.hpp"
#include "http/server.hpp"
#include "log/log.hpp"
#include "proxy/mcp_proxy.hpp"

namespace asio = boost::asio;
using asio::ip::tcp;

int main(int argc, char** argv) {
  vireon::log::init_from_env();
  unsigned threads = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : std::thread::hardware_concurrency();
  asio::io_context ctx;
  tcp::acceptor acceptor(ctx, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  std::printf("port=%u\n", acceptor.local_endpoint().port());
  std::fflush(stdout);
  vireon::http::Router router;
  vireon::proxy::add_mcp_proxy_route(router);
  asio::steady_timer never(ctx, asio::steady_timer::time_point::max());
  auto forever = [&]() -> asio::awaitable<void> { co_await never.async_wait(asio::as_tuple(asio::use_awaitable)); };
  asio::co_spawn(ctx, vireon::http::serve(std::move(acceptor), std::move(router), forever()), asio::detached);
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < std::max(threads, 1u); ++i) workers.emplace_back([&] { ctx.run(); });
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  ctx.stop();
  for (auto& w : workers) w.join();
  return 0;
}
