#pragma once
// Small file helpers for the storage tests.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vireon::storage::testing {

void write_text(const std::filesystem::path& p, const std::string& text);
std::string read_text(const std::filesystem::path& p);
unsigned mode_of(const std::filesystem::path& p);
// Sets the modification time (seconds since the epoch, may be negative) without following links.
void set_mtime(const std::filesystem::path& p, std::int64_t seconds, long nanoseconds = 0);

// Sets HOME for the life of the value, then puts the old value back.
class ScopedHome {
 public:
  explicit ScopedHome(const std::optional<std::string>& value);
  ~ScopedHome();
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace vireon::storage::testing
