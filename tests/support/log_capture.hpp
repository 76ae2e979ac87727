#pragma once
// Captures the formatted log lines (no colours) of a test, with a chosen filter. Restores standard
// output, colours and the "info" filter at the end.
#include <chrono>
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
  // Lines that contain every one of the needles.
  std::vector<std::string> matching(std::initializer_list<std::string_view> needles) const;
  // Waits until a line containing every needle has been written; false on time-out.
  bool wait_for(std::initializer_list<std::string_view> needles,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Waits until `count` lines contain every needle; those lines (fewer on time-out).
  std::vector<std::string> wait_for_count(std::initializer_list<std::string_view> needles, std::size_t count,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The written value of the field `name` in a formatted line ("" when absent). Values run to the
// next " name=" of a field; quoted values and bracketed lists are returned whole.
std::string field_of(std::string_view line, std::string_view name);

}  // namespace vireon::testing
