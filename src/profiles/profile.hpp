#pragma once
// Connection profiles: the records of profiles.json, their strict reader and their written forms
// (pretty for the file, compact for answers; an absent `auth` is left out, an absent
// `active_id` is null, `headers` in ascending byte order of the names).
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/tree.hpp"
#include "json/write.hpp"

namespace vireon::profiles {

struct AuthNone {
  bool operator==(const AuthNone&) const = default;
};
struct AuthBearer {
  std::string token;
  bool operator==(const AuthBearer&) const = default;
};
struct AuthCustom {
  std::map<std::string, std::string> headers;  // one value per name, byte order
  bool operator==(const AuthCustom&) const = default;
};
struct AuthOauth {
  bool operator==(const AuthOauth&) const = default;
};
// Tagged by the member "method": "none", "bearer", "custom", "oauth".
using ProfileAuth = std::variant<AuthNone, AuthBearer, AuthCustom, AuthOauth>;

struct Profile {
  std::string id;
  std::string name;
  std::string server_url;
  std::optional<ProfileAuth> auth;
  bool operator==(const Profile&) const = default;
};

struct ProfilesFile {
  std::vector<Profile> profiles;
  std::optional<std::string> active_id;
  bool operator==(const ProfilesFile&) const = default;
};

// Found by argument-dependent lookup through the variant's alternatives.
json::ReadStatus decode(json::Value v, ProfileAuth& out);
json::ReadStatus decode(json::Value v, Profile& out);
json::ReadStatus decode(json::Value v, ProfilesFile& out);

void write_auth(json::Writer& w, const ProfileAuth& auth);
void write_profile(json::Writer& w, const Profile& p);
void write_profiles_file(json::Writer& w, const ProfilesFile& f);

std::string profile_json(const Profile& p);               // compact
std::string profiles_file_json(const ProfilesFile& f);    // compact
std::string profiles_file_pretty(const ProfilesFile& f);  // the file's form

}  // namespace vireon::profiles
