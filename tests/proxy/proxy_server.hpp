#pragma once
// The proxy route on the real router and server, in-process on 127.0.0.1:<ephemeral>, served
// until the fixture ends by two threads that write each log line at once, or by one that holds its
// lines as the program's workers do, except that the flush at the end of a turn of its loop comes
// late (100 ms): a request's lines are then out by its answer only if the server writes them
// before it answers.
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace vireon::testing {

class ProxyServer {
 public:
  enum class Lines { at_once, held };
  explicit ProxyServer(Lines lines = Lines::at_once);
  ~ProxyServer();
  ProxyServer(const ProxyServer&) = delete;
  ProxyServer& operator=(const ProxyServer&) = delete;

  unsigned short port() const { return port_; }

 private:
  boost::asio::io_context ctx_;
  boost::asio::steady_timer stop_{ctx_};
  boost::asio::steady_timer late_flush_{ctx_};
  std::future<void> served_;
  unsigned short port_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace vireon::testing
