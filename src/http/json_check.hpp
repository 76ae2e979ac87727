#pragma once
// The syntax rule for JSON request bodies: one well-formed value (the toolkit's strict reader,
// which refuses a byte-order mark and anything after the value), nested at most kMaxJsonDepth
// levels deep.
#include <optional>
#include <string>
#include <string_view>

#include "json/tree.hpp"

namespace vireon::http {

// Nesting deeper than this is refused, so that no later recursive walk can exhaust the stack.
inline constexpr int kMaxJsonDepth = 128;
inline constexpr json::ReadOptions kJsonBodyOptions{.nesting_limit = kMaxJsonDepth + 1};

// Why the text is not one valid JSON value (with line and column), or nullopt when it is. Values
// that are well-formed but cannot be held (1e400, "\ud800") pass: only a reader that uses them
// refuses them.
std::optional<std::string> json_syntax_error(std::string_view text);

}  // namespace vireon::http
