#include "profiles/profile_store.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>

#include <sys/stat.h>

#include <fmt/format.h>

#include "core/time_text.hpp"
#include "json/decode.hpp"
#include "storage/data_dir.hpp"
#include "storage/files.hpp"

namespace vireon::profiles {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "mcp_vireon::profiles";

// A name beside the damaged file that is not taken yet.
fs::path backup_name(const fs::path& file) {
  auto base = fmt::format("{}.bak-{}", file.string(), now_unix_millis());
  fs::path candidate = base;
  struct stat st {};
  for (int n = 1; ::lstat(candidate.c_str(), &st) == 0; ++n) candidate = fmt::format("{}-{}", base, n);
  return candidate;
}

}  // namespace

std::optional<fs::path> profiles_path() {
  auto dir = storage::data_dir();
  if (!dir) return {};
  return *dir / "profiles.json";
}

LoadedProfiles load_profiles_checked() {
  LoadedProfiles out;
  auto path = profiles_path();
  if (!path) return out;
  auto bytes = storage::read_file(*path);
  if (!bytes) {
    // Missing is the normal empty store; a regular file that cannot be read is kept aside.
    struct stat st {};
    if (bytes.error().code != ENOENT && ::stat(path->c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.damaged = *path;
    return out;
  }
  auto parsed = json::read<ProfilesFile>(*bytes);
  if (!parsed) {
    out.damaged = *path;
    return out;
  }
  out.file = std::move(*parsed);
  return out;
}

storage::IoStatus save_profiles(const ProfilesFile& file) {
  auto path = profiles_path();
  if (!path) return unexpected(storage::IoError::no_home());
  return storage::write_private_file(*path, profiles_file_pretty(file));
}

storage::IoStatus save_profiles_after_load(const LoadedProfiles& loaded, const ProfilesFile& file,
                                           const log::SpanRef& span) {
  if (loaded.damaged) {
    struct stat st {};
    if (::lstat(loaded.damaged->c_str(), &st) == 0) {
      auto backup = backup_name(*loaded.damaged);
      if (std::rename(loaded.damaged->c_str(), backup.c_str()) != 0) {
        int err = errno;
        VLOG_WARN(kTarget, span, "could not keep the unreadable profiles file aside; not replacing it",
                  {"path", loaded.damaged->string()}, {"error", storage::IoError::os(err).text()});
        return unexpected(storage::IoError::os(err));
      }
      VLOG_WARN(kTarget, span, "profiles file could not be read; kept aside before replacing it",
                {"path", loaded.damaged->string()}, {"backup", backup.string()});
    }
  }
  return save_profiles(file);
}

ProfilesFile ensure_default_profile(ProfilesFile file, std::string_view demo_server_url) {
  if (file.profiles.empty()) {
    Profile p{new_profile_id(), "default", std::string(demo_server_url), std::nullopt};
    file.active_id = p.id;
    file.profiles.push_back(std::move(p));
    return file;
  }
  for (auto& p : file.profiles) {
    if (p.name == "default" && p.server_url.empty()) {
      p.server_url = demo_server_url;
      break;
    }
  }
  if (!file.active_id) file.active_id = file.profiles.front().id;
  return file;
}

json::Uint128 profile_id_number(std::chrono::system_clock::duration since_epoch) {
  auto ns = unix_nanos(std::chrono::system_clock::time_point(since_epoch));
  return ns < 0 ? 0 : static_cast<json::Uint128>(ns);
}

std::string new_profile_id() {
  static std::mutex mutex;
  static json::Uint128 floor = 0;  // the smallest number that may be given out next
  json::Uint128 n = profile_id_number(std::chrono::system_clock::now().time_since_epoch());
  {
    std::lock_guard lock(mutex);
    if (n < floor) n = floor;
    floor = n + 1;
  }
  return "p_" + json::decimal(n);
}

}  // namespace vireon::profiles
