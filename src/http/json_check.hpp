#pragma once
// Syntax check of a JSON text without building a value.
#include <optional>
#include <string>
#include <string_view>

namespace vireon::http {

// Nesting deeper than this is refused, so that no later recursive walk can exhaust the stack.
inline constexpr int kMaxJsonDepth = 128;

// Why the text is not one valid JSON value (with line and column), or nullopt when it is.
std::optional<std::string> json_syntax_error(std::string_view text);

}  // namespace vireon::http
