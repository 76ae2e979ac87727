#pragma once
// Lookup of embedded web application files, and the answer for paths no API route matches.
#include <optional>
#include <string>
#include <string_view>

namespace vireon::assets {

struct AssetAnswer {
  unsigned status = 200;
  std::string_view content_type;
  std::string_view body;  // points into the executable's read-only data
};

// The file at `path` (backslashes read as '/'; exact, case-sensitive byte match; no decoding).
std::optional<AssetAnswer> asset_lookup(std::string_view path);

// The answer for a request target that no route matched: the named file, else the page shell,
// else 404 "not found".
AssetAnswer ui_fallback(std::string_view request_target);

}  // namespace vireon::assets
