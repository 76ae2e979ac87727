#pragma once
// A subscriber on GET /api/tunnel/events for tests: reads the stream on a thread of its own and
// keeps the JSON of every event it received.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace vireon::testing {

class EventCollector {
 public:
  // Connects to 127.0.0.1:port and asks for the event stream; the answer's head is checked by
  // head_ok() once it arrived.
  explicit EventCollector(std::uint16_t port);
  ~EventCollector();
  EventCollector(const EventCollector&) = delete;
  EventCollector& operator=(const EventCollector&) = delete;

  std::vector<nlohmann::json> events() const;
  std::string raw() const;
  // Waits until the events received so far satisfy `done`.
  bool wait_for(const std::function<bool(const std::vector<nlohmann::json>&)>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

 private:
  void read_loop();

  int fd_ = -1;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::string raw_;
  std::thread reader_;
};

}  // namespace vireon::testing
