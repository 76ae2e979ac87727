#pragma once
// UTF-8 as the program checks and repairs it: well-formed sequences only (no overlong forms, no
// surrogates, nothing above U+10FFFF).
#include <cstddef>
#include <string>
#include <string_view>

namespace vireon {

// Length of the well-formed sequence at the start of the text (1 for an ASCII byte), 0 when it
// does not start with one (and for empty text).
std::size_t utf8_sequence_length(std::string_view text) noexcept;

// Whether all of the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes) noexcept;

// The bytes as UTF-8, each maximal ill-formed subsequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace vireon
