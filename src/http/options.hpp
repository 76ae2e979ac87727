#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <vector>

namespace vireon::http {

struct ServeOptions {
  // Once the first byte of a request head has arrived, the whole head must arrive within this
  // time, or the connection is closed (slow clients cannot hold connections half-open). Waiting
  // for a new request on an idle keep-alive connection, reading bodies and writing answers have
  // no time limit.
  std::chrono::milliseconds header_timeout{30'000};
  // Largest request head accepted (431 above it).
  std::uint32_t header_limit = 64 * 1024;
  // Executors the accepted connections are handed to in turn, each of a context run by one thread
  // (a connection needs no strand there); empty: the listener's executor, a strand of it for each
  // connection.
  std::vector<boost::asio::any_io_executor> workers;
};

}  // namespace vireon::http
