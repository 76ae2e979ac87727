#pragma once
// Lenient percent-decoding for request decoding (UTF-8 checks and repair: core/utf8.hpp).
#include <string>
#include <string_view>

namespace vireon::http {

// Decodes %XX escapes; an escape that is not two hex digits is kept as it stands. With
// plus_as_space (form-encoded text), '+' becomes a space. The result may be any bytes.
std::string percent_decode(std::string_view text, bool plus_as_space = false);

}  // namespace vireon::http
