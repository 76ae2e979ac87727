#pragma once
// HTTP status codes and their standard reason phrases.
#include <optional>
#include <string>
#include <string_view>

namespace vireon::http {

// The standard reason phrase of a status code, if it has one ("Not Found" for 404).
std::optional<std::string_view> reason_phrase(unsigned code) noexcept;

// The code followed by a space and its reason phrase ("404 Not Found"), or by
// "<unknown status code>" for a code without a standard phrase.
std::string status_text(unsigned code);

}  // namespace vireon::http
