#include "tests/support/log_capture.hpp"

#include <thread>

#include "log/log.hpp"

namespace vireon::testing {

LogCapture::LogCapture(std::string_view filter) {
  log::set_colours(false);
  log::set_filter(filter);
  log::set_writer([this](std::string_view line) {
    std::lock_guard lock(mutex_);
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    lines_.push_back(std::move(text));
  });
}

LogCapture::~LogCapture() {
  log::set_writer({});
  log::set_filter("info");
  log::set_colours(true);
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> LogCapture::matching(std::initializer_list<std::string_view> needles) const {
  std::vector<std::string> out;
  for (auto& line : lines()) {
    bool all = true;
    for (auto n : needles) all = all && line.find(n) != std::string::npos;
    if (all) out.push_back(line);
  }
  return out;
}

bool LogCapture::wait_for(std::initializer_list<std::string_view> needles, std::chrono::milliseconds timeout) const {
  return !wait_for_count(needles, 1, timeout).empty();
}

std::vector<std::string> LogCapture::wait_for_count(std::initializer_list<std::string_view> needles, std::size_t count,
                                                    std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  auto found = matching(needles);
  while (found.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    found = matching(needles);
  }
  return found;
}

void LogCapture::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

std::string field_of(std::string_view line, std::string_view name) {
  std::string key = " " + std::string(name) + "=";
  auto at = line.find(key);
  if (at == std::string_view::npos) return "";
  auto start = at + key.size();
  auto rest = line.substr(start);
  if (!rest.empty() && (rest.front() == '"' || rest.front() == '[')) {
    // scan to the matching close, honouring backslash escapes inside quotes
    char close = rest.front() == '"' ? '"' : ']';
    bool in_quotes = rest.front() == '"';
    for (std::size_t i = 1; i < rest.size(); ++i) {
      char c = rest[i];
      if (in_quotes && c == '\\') {
        ++i;
        continue;
      }
      if (c == '"' && close == ']') in_quotes = !in_quotes;
      else if (c == '"' && close == '"') return std::string(rest.substr(0, i + 1));
      else if (c == ']' && !in_quotes) return std::string(rest.substr(0, i + 1));
    }
    return std::string(rest);
  }
  // plain value: up to the next " word=" or the end of the line
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != ' ') continue;
    auto eq = rest.find('=', i + 1);
    auto sp = rest.find(' ', i + 1);
    if (eq != std::string_view::npos && (sp == std::string_view::npos || eq < sp) && eq > i + 1) {
      bool word = true;
      for (auto k = i + 1; k < eq; ++k) {
        char c = rest[k];
        word = word && ((c >= 'a' && c <= 'z') || c == '_' || (c >= '0' && c <= '9'));
      }
      if (word) return std::string(rest.substr(0, i));
    }
  }
  return std::string(rest);
}

}  // namespace vireon::testing
