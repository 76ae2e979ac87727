#pragma once
// Waiting for something to happen, with a deadline.
#include <chrono>
#include <thread>

namespace vireon::testing {

// Polls `pred` until it holds or the time is up; whether it held.
template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace vireon::testing
