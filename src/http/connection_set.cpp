/*
 * Keeps a map of weak references to open connections keyed by their address, so that stop_all can
 * ask each live one to finish and async_wait_empty can learn when the last one has been removed.
 */
#include "http/connection_set.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <vector>

namespace vireon::http {

void ConnectionSet::add(const std::shared_ptr<Connection>& connection) {
  bool stop_now;
  {
    std::lock_guard lock(mutex_);
    open_.emplace(connection.get(), connection);
    stop_now = stopping_;
  }
  // The stop request is made after the lock is released, so the mutex is never held while a
  // connection's own code runs.
  if (stop_now) connection->stop();
}

void ConnectionSet::remove(const Connection* connection) {
  std::lock_guard lock(mutex_);
  open_.erase(connection);
  // The channel holds one signal; try_send never blocks, and a send while one is already waiting
  // simply fails.
  if (stopping_ && open_.empty()) empty_.try_send(boost::system::error_code{});
}

void ConnectionSet::stop_all() {
  std::vector<std::shared_ptr<Connection>> to_stop;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& [key, weak] : open_)
      if (auto c = weak.lock()) to_stop.push_back(std::move(c));
    // With nothing open, the signal goes out at once so a waiter does not hang.
    if (open_.empty()) empty_.try_send(boost::system::error_code{});
  }
  for (auto& c : to_stop) c->stop();
}

boost::asio::awaitable<void> ConnectionSet::async_wait_empty() {
  // as_tuple delivers an error as a value instead of throwing it.
  co_await empty_.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
}

}  // namespace vireon::http
