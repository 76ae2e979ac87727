/*
 * Works on plain URL text for forwarding: url_origin and the two trimming helpers slice string
 * views, and map_upstream_url combines them to pick the base that a tunnelled path is appended to.
 */
#include "tunnel/upstream_url.hpp"

namespace vireon::tunnel {

std::optional<std::string> url_origin(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  const auto slash = url.find('/', scheme_end + 3);
  return std::string(url.substr(0, slash));
}

std::string_view trim_trailing_slashes(std::string_view text) noexcept {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

std::string_view path_without_query(std::string_view path_and_query) noexcept {
  return path_and_query.substr(0, path_and_query.find('?'));
}

std::string map_upstream_url(std::string_view path, std::string_view upstream_url,
                             const std::optional<std::string>& upstream_origin) {
  const auto server = trim_trailing_slashes(upstream_url);
  if (path == "/") return std::string(server);
  const auto bare = path_without_query(path);
  std::string out;
  if (bare.starts_with("/.well-known/") || bare.starts_with("/oauth/")) {
    out = upstream_origin ? std::string(trim_trailing_slashes(*upstream_origin)) : std::string(server);
  } else {
    out = std::string(server);
  }
  // The path is appended with its query.
  out += path;
  return out;
}

}  // namespace vireon::tunnel
