#pragma once
#include <chrono>
#include <cstdint>

namespace vireon::http {

struct ServeOptions {
  // Once the first byte of a request head has arrived, the whole head must arrive within this
  // time, or the connection is closed (slow clients cannot hold connections half-open). Waiting
  // for a new request on an idle keep-alive connection, reading bodies and writing answers have
  // no time limit.
  std::chrono::milliseconds header_timeout{30'000};
  // Largest request head accepted (431 above it).
  std::uint32_t header_limit = 64 * 1024;
};

}  // namespace vireon::http
