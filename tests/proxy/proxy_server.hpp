#pragma once
// The proxy route on the real router and server, in-process on 127.0.0.1:<ephemeral>, served by
// two worker threads until the fixture ends.
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace vireon::testing {

class ProxyServer {
 public:
  ProxyServer();
  ~ProxyServer();
  ProxyServer(const ProxyServer&) = delete;
  ProxyServer& operator=(const ProxyServer&) = delete;

  unsigned short port() const { return port_; }

 private:
  boost::asio::io_context ctx_;
  boost::asio::steady_timer stop_{ctx_};
  std::future<void> served_;
  unsigned short port_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace vireon::testing
