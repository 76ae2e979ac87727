#pragma once
// Request bodies of the profile routes, and the trimming they apply.
#include <optional>
#include <string>
#include <string_view>

#include "json/tree.hpp"
#include "profiles/profile.hpp"

namespace vireon::profiles {

struct CreateProfileReq {
  std::string name;                 // required, not null
  std::string server_url;           // missing: empty; null refused
  std::optional<ProfileAuth> auth;  // missing or null: none
};

// The three states of `auth` in an update.
struct AuthChange {
  enum class Kind { Keep, Remove, Replace };
  Kind kind = Kind::Keep;
  ProfileAuth value;
};

struct UpdateProfileReq {
  std::optional<std::string> name;        // missing or null: unchanged
  std::optional<std::string> server_url;  // missing or null: unchanged
  AuthChange auth;                        // missing: keep; null: remove; object: replace
};

json::ReadStatus decode(json::Value v, CreateProfileReq& out);
json::ReadStatus decode(json::Value v, UpdateProfileReq& out);

// Removes Unicode white space (TAB, LF, VT, FF, CR, space, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) at both ends.
std::string_view trim_white_space(std::string_view text);

}  // namespace vireon::profiles
