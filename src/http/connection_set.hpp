#pragma once
// The open connections of one server, so that draining can reach them all.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "http/connection.hpp"

namespace vireon::http {

class ConnectionSet {
 public:
  explicit ConnectionSet(const boost::asio::any_io_executor& executor) : empty_(executor, 1) {}

  // A connection added after stop_all is asked to stop at once.
  void add(const std::shared_ptr<Connection>& connection);
  void remove(const Connection* connection);
  // Asks every open connection to finish.
  void stop_all();
  // Completes once stop_all was called and no connection is left.
  boost::asio::awaitable<void> async_wait_empty();

 private:
  std::mutex mutex_;
  std::unordered_map<const Connection*, std::weak_ptr<Connection>> open_;
  bool stopping_ = false;
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> empty_;
};

}  // namespace vireon::http
