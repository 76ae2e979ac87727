/*
 * Splits and decodes query strings into name/value pairs and gives the typed lookups handlers use,
 * each failure wrapped as the framework's 400 rejection.
 */
#include "http/query.hpp"

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "http/text.hpp"

namespace vireon::http {

Response query_rejection(std::string_view detail) {
  return Response::text(400, fmt::format("Failed to deserialize query string: {}", detail));
}

namespace {

// A member's name or value, percent-decoded, as UTF-8: kept as it is when valid (no second copy),
// else with U+FFFD for each ill-formed part.
std::string decoded(std::string_view raw) {
  auto text = percent_decode(raw, true);
  if (!is_valid_utf8(text)) return utf8_lossy(text);
  return text;
}

}  // namespace

Query Query::parse(std::string_view raw) {
  Query q;
  while (!raw.empty()) {
    auto amp = raw.find('&');
    std::string_view member = raw.substr(0, amp);
    // The rest after '&' is kept for the next round; with no '&' the loop ends after this member.
    raw = amp == std::string_view::npos ? std::string_view{} : raw.substr(amp + 1);
    if (member.empty()) continue;
    auto eq = member.find('=');
    std::string_view name = member.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view{} : member.substr(eq + 1);
    // Example: "a=1&&b&c=x=y" yields (a,"1"), (b,""), (c,"x=y"), with the empty member skipped.
    q.pairs_.emplace_back(decoded(name), decoded(value));
  }
  return q;
}

Expected<std::optional<std::string>, Response> Query::optional(std::string_view name) const {
  const std::string* found = nullptr;
  // The whole list is scanned even after a match, so a repeated name is caught wherever it
  // appears.
  for (const auto& [n, v] : pairs_) {
    if (n != name) continue;
    if (found) return unexpected(query_rejection(fmt::format("duplicate field `{}`", name)));
    found = &v;
  }
  if (!found) return std::optional<std::string>{};
  // The value is copied out, so the result does not depend on the Query outliving it.
  return std::optional<std::string>{*found};
}

Expected<std::string, Response> Query::required(std::string_view name) const {
  auto value = optional(name);
  if (!value) return unexpected(std::move(value).error());
  if (!value->has_value()) return unexpected(query_rejection(fmt::format("missing field `{}`", name)));
  return std::move(**value);
}

Expected<std::optional<std::uint64_t>, Response> Query::optional_unsigned(std::string_view name) const {
  auto value = optional(name);
  if (!value) return unexpected(std::move(value).error());
  if (!value->has_value()) return std::optional<std::uint64_t>{};
  auto number = parse_unsigned(**value);
  if (!number) return unexpected(query_rejection(number.error()));
  return std::optional<std::uint64_t>{*number};
}

Expected<std::uint64_t, std::string> parse_unsigned(std::string_view text) {
  if (text.empty()) return unexpected(std::string("cannot parse integer from empty string"));
  std::string_view digits = text;
  // A lone "+" keeps its sign, then fails as an invalid digit.
  if (digits.front() == '+' && digits.size() > 1) digits.remove_prefix(1);
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return unexpected(std::string("invalid digit found in string"));
    auto d = static_cast<std::uint64_t>(c - '0');
    // Overflow is checked before multiplying: with value 1844674407370955161, digit 5 still fits
    // (giving UINT64_MAX) but 6 is refused.
    if (value > (UINT64_MAX - d) / 10) return unexpected(std::string("number too large to fit in target type"));
    value = value * 10 + d;
  }
  return value;
}

}  // namespace vireon::http
