#include "tests/http/support/log_capture.hpp"

#include "log/log.hpp"

namespace vireon::testing {

LogCapture::LogCapture(std::string_view filter) {
  log::set_colours(false);
  log::set_filter(filter);
  log::set_writer([this](std::string_view line) {
    std::lock_guard lock(mutex_);
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    lines_.emplace_back(line);
  });
}

LogCapture::~LogCapture() {
  log::set_writer({});
  log::set_filter("info");
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> LogCapture::matching(std::initializer_list<std::string_view> texts) const {
  std::vector<std::string> out;
  for (auto& line : lines()) {
    bool all = true;
    for (auto t : texts) all = all && line.find(t) != std::string::npos;
    if (all) out.push_back(line);
  }
  return out;
}

void LogCapture::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace vireon::testing
