#pragma once
// Where a tunnelled request goes on the MCP server: the origin of a URL and the path mapping.
#include <optional>
#include <string>
#include <string_view>

namespace vireon::tunnel {

// The text up to (not including) the first "/" after the first "://", or the whole text when no
// "/" follows; none without "://". Nothing is normalised: case, user information, ports, and a
// query or fragment right after the authority stay as written.
std::optional<std::string> url_origin(std::string_view url);

// The text without every trailing "/".
std::string_view trim_trailing_slashes(std::string_view text) noexcept;

// The part of a path-and-query before its first "?".
std::string_view path_without_query(std::string_view path_and_query) noexcept;

// The upstream URL of a request whose path and query is `path`:
//   exactly "/"                          -> the server URL without trailing slashes
//   "/.well-known/..." or "/oauth/..."  -> the server's origin (or, without one, the server URL),
//                                           trailing slashes removed, followed by path and query
//   anything else                        -> the server URL without trailing slashes, then path
//                                           and query (a root path with a query included)
std::string map_upstream_url(std::string_view path, std::string_view upstream_url,
                             const std::optional<std::string>& upstream_origin);

}  // namespace vireon::tunnel
