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
  // Connects to 127.0.0.1:port, asks for the event stream and waits (up to 10 s) for the answer's
  // head. The stream subscribes before it answers, so once subscribed() holds, every event
  // published from then on is received.
  explicit EventCollector(std::uint16_t port);
  ~EventCollector();
  EventCollector(const EventCollector&) = delete;
  EventCollector& operator=(const EventCollector&) = delete;

  // Whether the answer's head was "200 OK" (it came within the constructor's wait).
  bool subscribed() const;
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
  bool subscribed_ = false;
};

}  // namespace vireon::testing
