/*
 * Locates the per-user data directory, preferring HOME and falling back to the password database,
 * and derives the run-results and reports folders from it.
 */
#include "storage/data_dir.hpp"

#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace vireon::storage {
namespace {

std::optional<std::filesystem::path> password_database_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when there is no fixed limit, and 512 bytes is used then; a buffer that is
  // too small makes the lookup fail, which here means no home directory.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 512);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // A nonzero return is an error, and zero with found still null means the uid has no entry; both
  // give none.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
  if (entry.pw_dir == nullptr || entry.pw_dir[0] == '\0') return {};
  return std::filesystem::path(entry.pw_dir);
}

// Subdirectories inherit data_dir's none when there is no home directory.
std::optional<std::filesystem::path> in_data_dir(const char* name) {
  auto dir = data_dir();
  if (!dir) return {};
  return *dir / name;
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
  const char* home = std::getenv("HOME");
  // An empty HOME is treated like an unset one, and the password database is consulted.
  if (home != nullptr && home[0] != '\0') return std::filesystem::path(home);
  return password_database_home();
}

std::optional<std::filesystem::path> data_dir() {
  auto home = home_dir();
  if (!home) return {};
  // path's join puts a '/' in between unless the home directory already ends with one.
  return *home / ".mcp-vireon";
}

std::optional<std::filesystem::path> run_results_dir() { return in_data_dir("run-results"); }
std::optional<std::filesystem::path> reports_dir() { return in_data_dir("reports"); }

}  // namespace vireon::storage
