#pragma once
// Streamed bodies and waits for tests of streamed answers.
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/body_source.hpp"

namespace vireon::testing {

// A timer wait on the current executor.
boost::asio::awaitable<void> async_sleep(std::chrono::milliseconds duration);

// What a test source reports about its use.
struct SourceProbe {
  std::atomic<int> pulls{0};
  std::atomic<bool> destroyed{false};
  std::atomic<bool> cancelled{false};
};

// Gives the listed chunks, each after `delay`, then the end (or an error when `fail` is set).
class ListSource final : public BodySource {
 public:
  explicit ListSource(std::vector<std::string> chunks, std::chrono::milliseconds delay = {}, bool fail = false,
                      std::shared_ptr<SourceProbe> probe = std::make_shared<SourceProbe>());
  ~ListSource() override;
  boost::asio::awaitable<BodyChunk> next() override;

 private:
  std::vector<std::string> chunks_;
  std::size_t index_ = 0;
  std::chrono::milliseconds delay_;
  bool fail_;
  std::shared_ptr<SourceProbe> probe_;
};

}  // namespace vireon::testing
