#include "assets/asset_lookup.hpp"

#include <algorithm>

#include "assets/embedded_files.hpp"
#include "assets/mime_types.hpp"

namespace vireon::assets {

std::optional<AssetAnswer> asset_lookup(std::string_view path) {
  std::string key(path);
  std::replace(key.begin(), key.end(), '\\', '/');
  auto files = embedded_files();
  auto it = std::lower_bound(files.begin(), files.end(), key,
                             [](const EmbeddedFile& f, const std::string& k) { return f.path < k; });
  if (it == files.end() || it->path != key) return std::nullopt;
  return AssetAnswer{200, mime_type_for_path(key), it->bytes};
}

AssetAnswer ui_fallback(std::string_view request_target) {
  auto path = request_target.substr(0, request_target.find('?'));
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (auto hit = asset_lookup(path)) return *hit;
  if (auto shell = asset_lookup("index.html")) return *shell;
  return AssetAnswer{404, "text/plain; charset=utf-8", "not found"};
}

}  // namespace vireon::assets
