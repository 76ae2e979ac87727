#pragma once
// The profile store: profiles.json in the data directory, loaded whole and saved whole on every
// operation; nothing is kept in memory. A missing or damaged file loads as an empty store. A
// damaged file is kept aside (profiles.json.bak-<milliseconds>) by the first save that would
// replace it.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "log/log.hpp"
#include "profiles/profile.hpp"
#include "storage/io_error.hpp"

namespace vireon::profiles {

struct LoadedProfiles {
  ProfilesFile file;
  // The path of a file that exists but could not be read or parsed.
  std::optional<std::filesystem::path> damaged;
};

std::optional<std::filesystem::path> profiles_path();

// Never fails: without a data directory, or with a missing or damaged file, the store is empty.
LoadedProfiles load_profiles_checked();
inline ProfilesFile load_profiles() { return load_profiles_checked().file; }

// Writes the file (mode 0600, through a temporary file); "no home directory" without a data
// directory.
storage::IoStatus save_profiles(const ProfilesFile& file);

// save_profiles, after first renaming the damaged file that `loaded` came from aside, with a
// WARN event. When that rename fails the save is not made and its error is returned.
storage::IoStatus save_profiles_after_load(const LoadedProfiles& loaded, const ProfilesFile& file,
                                           const log::SpanRef& span);

// Seeds an empty store with the "default" profile (the demo server, made active), fills in the
// demo server for the first "default" profile without a URL, and makes the first profile active
// when none is.
ProfilesFile ensure_default_profile(ProfilesFile file, std::string_view demo_server_url);

// "p_" and the nanoseconds since the Unix epoch ("p_0" before it); strictly increasing within
// the process, so that two profiles made within one clock tick are kept apart.
std::string new_profile_id();
// The number of an id made at this time: nanoseconds since the epoch, 0 before it.
json::Uint128 profile_id_number(std::chrono::system_clock::duration since_epoch);

}  // namespace vireon::profiles
