#pragma once
// The two byte rules of HTTP header fields that every side of the program checks before a name or
// a value goes out or is taken in: a field name (and a method) is a token, and a field value holds
// no control byte but TAB.
#include <string_view>

namespace vireon {

// A non-empty run of token bytes (RFC 9110 tchar: letters, digits and !#$%&'*+-.^_`|~).
bool is_http_token(std::string_view text) noexcept;

// Visible ASCII, space, TAB and bytes 0x80 and above: no other control byte, no DEL.
bool is_http_field_value(std::string_view text) noexcept;

}  // namespace vireon
