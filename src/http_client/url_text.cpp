/*
 * Rewrites a URL text in place before curl parses it. It trims control bytes and blanks at both
 * ends and drops every TAB, LF and CR. After the authority it percent-encodes each byte the
 * current component does not allow. It moves from path to query at the first "?" and to fragment
 * at the first "#". may_change lets a URL that needs none of this return without a copy.
 */
#include "http_client/url_text.hpp"

#include <string_view>

namespace vireon::http_client::detail {
namespace {

enum class Part { Path, Query, Fragment };

bool is_tab_or_newline(unsigned char c) { return c == '\t' || c == '\n' || c == '\r'; }

bool is_c0_or_blank(unsigned char c) { return c <= 0x20; }

bool needs_escape(unsigned char c, Part part) {
  if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>') return true;
  switch (part) {
    case Part::Path: return c == '`' || c == '{' || c == '}';
    case Part::Query: return c == '\'';
    case Part::Fragment: return c == '`';
  }
  return false;
}

// Whether the text may change at all: most URLs are sent as they are, without a copy.
bool may_change(std::string_view text) {
  // The set is the union of the three components' sets, and every byte that trimming or removal
  // touches is at most 0x20. So when no byte is in it, no later step could change the text.
  for (unsigned char c : text)
    if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '`' || c == '{' || c == '}' || c == '\'')
      return true;
  return false;
}

void append_escaped(std::string& out, unsigned char c) {
  constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  // High nibble first, then low: byte 0xE9 becomes "%E9".
  out += kHex[c >> 4];
  out += kHex[c & 0xf];
}

}  // namespace

void normalize_url(std::string& url) {
  if (!may_change(url)) return;
  std::string_view text = url;
  while (!text.empty() && is_c0_or_blank(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && is_c0_or_blank(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  std::string kept;
  kept.reserve(text.size());
  for (char c : text)
    if (!is_tab_or_newline(static_cast<unsigned char>(c))) kept += c;

  // Scheme and authority as written; the authority ends at the first "/", "?" or "#".
  const auto scheme_end = kept.find("://");
  // Without "://" there is no authority to find, so the text keeps only the trimming and the
  // TAB/LF/CR removal.
  if (scheme_end == std::string::npos) {
    url = std::move(kept);
    return;
  }
  auto rest = kept.find_first_of("/?#", scheme_end + 3);
  if (rest == std::string::npos) rest = kept.size();
  std::string out = kept.substr(0, rest);
  out.reserve(kept.size() + 16);
  Part part = Part::Path;
  for (std::size_t i = rest; i < kept.size(); ++i) {
    const auto c = static_cast<unsigned char>(kept[i]);
    // A separator is copied as is. A later "?" in the query or fragment, or a later "#" in the
    // fragment, falls through to the escape test as an ordinary byte.
    if (part == Part::Path && c == '?') {
      part = Part::Query;
    } else if (part != Part::Fragment && c == '#') {
      part = Part::Fragment;
    } else if (needs_escape(c, part)) {
      append_escaped(out, c);
      continue;
    }
    out += static_cast<char>(c);
  }
  url = std::move(out);
}

}  // namespace vireon::http_client::detail
