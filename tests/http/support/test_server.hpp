#pragma once
// Runs the real server in-process on 127.0.0.1 with an ephemeral port, on its own worker threads.
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "http/options.hpp"
#include "http/router.hpp"
#include "tests/support/wait_until.hpp"

namespace vireon::testing {

class TestServer {
 public:
  explicit TestServer(http::Router router, http::ServeOptions options = {}, int threads = 2);
  // The router is built for the port the server was given (for checks that name the port).
  explicit TestServer(const std::function<http::Router(std::uint16_t port)>& make_router,
                      http::ServeOptions options = {}, int threads = 2);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::uint16_t port() const { return port_; }
  boost::asio::io_context& io() { return io_; }

  // Starts draining, as the first Ctrl-C does.
  void shutdown();
  // Whether serve has returned within the time; its result then.
  bool finished_within(std::chrono::milliseconds timeout);
  std::optional<std::string> result();

 private:
  boost::asio::io_context io_;
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> stop_;
  std::promise<std::optional<std::string>> promise_;
  std::shared_future<std::optional<std::string>> done_;
  std::vector<std::thread> threads_;
  std::uint16_t port_ = 0;

  void start(boost::asio::ip::tcp::acceptor acceptor, http::Router router, http::ServeOptions options, int threads);
};

}  // namespace vireon::testing
