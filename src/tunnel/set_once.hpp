#pragma once
// A text cell that is filled at most once and read from any thread; the first value stays.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vireon::tunnel {

class SetOnceText {
 public:
  // Stores the value when the cell is still empty; false when it was already filled.
  bool set(std::string value) {
    std::lock_guard lock(mutex_);
    if (value_) return false;
    value_ = std::move(value);
    return true;
  }
  std::optional<std::string> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> value_;
};

}  // namespace vireon::tunnel
