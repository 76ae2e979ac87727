#pragma once
// Byte-level text helpers for request decoding: lenient percent-decoding and lossy UTF-8.
// (Strict UTF-8 checks: json::is_valid_utf8.)
#include <string>
#include <string_view>

namespace vireon::http {

// Decodes %XX escapes; an escape that is not two hex digits is kept as it stands. With
// plus_as_space (form-encoded text), '+' becomes a space. The result may be any bytes.
std::string percent_decode(std::string_view text, bool plus_as_space = false);

// The bytes as UTF-8, each maximal ill-formed subsequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace vireon::http
