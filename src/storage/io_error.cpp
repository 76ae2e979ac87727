#include "storage/io_error.hpp"

#include <cstring>

#include <fmt/format.h>

#include "core/os_error.hpp"

namespace vireon::storage {
namespace {

// strerror_r comes in two shapes (GNU: returns the text; POSIX: fills the buffer).
[[maybe_unused]] const char* pick(const char* gnu_result, const char*) { return gnu_result; }
[[maybe_unused]] const char* pick(int posix_result, const char* buffer) { return posix_result == 0 ? buffer : nullptr; }

}  // namespace

std::string system_message(int code) {
  char buffer[256] = {};
  const char* text = pick(strerror_r(code, buffer, sizeof buffer), buffer);
  if (text == nullptr || *text == '\0') return fmt::format("Unknown error {}", code);
  return text;
}

IoError IoError::os(int code) { return IoError{code, {}}; }
IoError IoError::other(std::string message) { return IoError{0, std::move(message)}; }

std::string IoError::text() const {
  if (code == 0) return message;
  return os_error_text(code);
}

}  // namespace vireon::storage
