#pragma once
// Collects formatted log lines (without colours) while it lives.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vireon::testing {

class LogCapture {
 public:
  explicit LogCapture(std::string_view filter = "trace");
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
  // Lines that contain every one of the texts.
  std::vector<std::string> matching(std::initializer_list<std::string_view> texts) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace vireon::testing
