#include "tests/storage/test_files.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>

#include "tests/support/file_text.hpp"

namespace vireon::storage::testing {

void write_text(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string read_text(const std::filesystem::path& p) { return vireon::testing::file_text(p); }

unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + p.string());
  return st.st_mode & 07777;
}

void set_mtime(const std::filesystem::path& p, std::int64_t seconds, long nanoseconds) {
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = nanoseconds;
  times[1] = times[0];
  if (::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    throw std::runtime_error("cannot set the time of " + p.string());
}

ScopedHome::ScopedHome(const std::optional<std::string>& value) {
  if (const char* h = std::getenv("HOME")) old_ = h;
  if (value) {
    ::setenv("HOME", value->c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

ScopedHome::~ScopedHome() {
  if (old_) {
    ::setenv("HOME", old_->c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

}  // namespace vireon::storage::testing
