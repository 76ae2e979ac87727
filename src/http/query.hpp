#pragma once
// Form-encoded query strings, and the framework's 400 rejection for members that cannot be read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/expected.hpp"
#include "http/response.hpp"

namespace vireon::http {

// 400, plain text: "Failed to deserialize query string: " followed by the detail.
Response query_rejection(std::string_view detail);

class Query {
 public:
  // Decodes application/x-www-form-urlencoded text: members split at '&' (empty ones skipped),
  // name and value at the first '=', '+' and percent escapes decoded, invalid UTF-8 replaced.
  static Query parse(std::string_view raw);

  const std::vector<std::pair<std::string, std::string>>& pairs() const { return pairs_; }

  // A member that must be given exactly once ("missing field `url`", "duplicate field `url`").
  Expected<std::string, Response> required(std::string_view name) const;
  // A member that may be absent but not repeated.
  Expected<std::optional<std::string>, Response> optional(std::string_view name) const;
  // An optional unsigned number: decimal digits with an optional leading '+'.
  Expected<std::optional<std::uint64_t>, Response> optional_unsigned(std::string_view name) const;

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

// Reads an unsigned decimal number (digits, optional leading '+'); the error text names why not.
Expected<std::uint64_t, std::string> parse_unsigned(std::string_view text);

}  // namespace vireon::http
