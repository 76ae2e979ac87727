#pragma once
// Rewriting of OAuth discovery answers so that they name the public URL's origin instead of the
// MCP server's: the metadata documents fetched through the four well-known paths, and the
// `www-authenticate` header of any answer.
#include <optional>
#include <string>
#include <string_view>

#include "core/header_map.hpp"

namespace vireon::tunnel {

// The origins a rewrite swaps; a rewrite happens only when both are known and they differ.
struct OriginSwap {
  std::optional<std::string> upstream;  // the MCP server's origin
  std::optional<std::string> public_;   // the public URL's origin (none until it is known)

  bool applies() const { return upstream && public_ && *upstream != *public_; }
};

// Every occurrence of `from` in text replaced by `to` (plain text, left to right).
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// The path without its query is one of the four OAuth metadata paths (at the root or under /mcp).
bool is_oauth_metadata_path(std::string_view path_and_query) noexcept;

// The rewritten metadata document, or none when it passes unchanged: the path is not one of the
// four, the swap does not apply, the body is not valid UTF-8, or it does not hold the upstream
// origin.
std::optional<std::string> rewrite_oauth_metadata(std::string_view path_and_query, std::string_view body,
                                                  const OriginSwap& swap);

// Applies the `www-authenticate` rewrite to answer headers (one value per name): when the swap
// applies and the first value is made of TAB and 0x20-0x7E bytes and holds the upstream origin,
// every occurrence is replaced and the result (if still a valid header value) replaces the value.
void rewrite_www_authenticate(HeaderMap& headers, const OriginSwap& swap);

}  // namespace vireon::tunnel
