/*
 * Replaces the upstream origin with the public origin, by plain substring replacement, in OAuth
 * discovery answer bodies and in the WWW-Authenticate header, refusing any result that is not
 * valid text for its place.
 */
#include "tunnel/oauth_rewrite.hpp"

#include <array>

#include "core/utf8.hpp"
#include "forwarding/headers.hpp"
#include "tunnel/upstream_url.hpp"

namespace vireon::tunnel {

namespace {
// What an answer header may carry: no control byte but TAB (bytes 0x80-0xFF are allowed).
bool is_valid_header_value(std::string_view value) noexcept {
  // "a\tb" passes, while any value holding CR or LF fails, so a rewritten header never spans
  // lines.
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}
}  // namespace

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  // An empty pattern would match at every position, so the text is returned unchanged.
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  // The search resumes after each replacement, so inserted text is never rescanned: replacing "a"
  // with "aa" in "aa" gives "aaaa".
  for (auto hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, at)) {
    out.append(text.substr(at, hit - at));
    out.append(to);
    at = hit + from.size();
  }
  out.append(text.substr(at));
  return out;
}

bool is_oauth_metadata_path(std::string_view path_and_query) noexcept {
  static constexpr std::array<std::string_view, 4> kPaths = {
      "/.well-known/oauth-protected-resource",
      "/.well-known/oauth-authorization-server",
      "/mcp/.well-known/oauth-protected-resource",
      "/mcp/.well-known/oauth-authorization-server",
  };
  // Only these exact paths match, compared after path_without_query; any other spelling, such as a
  // trailing slash, does not.
  const auto bare = path_without_query(path_and_query);
  for (auto p : kPaths)
    if (bare == p) return true;
  return false;
}

std::optional<std::string> rewrite_oauth_metadata(std::string_view path_and_query, std::string_view body,
                                                  const OriginSwap& swap) {
  if (!is_oauth_metadata_path(path_and_query) || !swap.applies()) return std::nullopt;
  // A body that is not valid UTF-8 or never mentions the upstream origin yields nullopt, so the
  // caller keeps the original bytes.
  if (!is_valid_utf8(body) || body.find(*swap.upstream) == std::string_view::npos) return std::nullopt;
  return replace_all(body, *swap.upstream, *swap.public_);
}

void rewrite_www_authenticate(HeaderMap& headers, const OriginSwap& swap) {
  if (!swap.applies()) return;
  const auto value = headers.get("www-authenticate");
  // Only a visible-ASCII value that contains the upstream origin is rewritten.
  if (!value || !forwarding::is_visible_ascii_value(*value) || value->find(*swap.upstream) == std::string_view::npos)
    return;
  auto rewritten = replace_all(*value, *swap.upstream, *swap.public_);
  // When the rewritten value fails the check, the header keeps its original value.
  if (is_valid_header_value(rewritten)) headers.insert("www-authenticate", rewritten);
}

}  // namespace vireon::tunnel
