/*
 * Converts the JSON toolkit's syntax check into the error text used in 400 rejections.
 */
#include "http/json_check.hpp"

namespace vireon::http {

std::optional<std::string> json_syntax_error(std::string_view text) {
  auto error = json::check_syntax(text, kJsonBodyOptions);
  if (!error) return std::nullopt;
  return error->text();
}

}  // namespace vireon::http
