#pragma once
// The file-name form of a user-given name: lower-case ASCII letters, digits, '-' and '_', no two
// separators side by side, starting and ending with a letter or digit, 1 to 64 bytes
// ("My Test #1" -> "my-test-1", "" -> "untitled"). A store accepts a name only when it equals
// its own slug.
#include <string>
#include <string_view>

namespace vireon::storage {

inline constexpr std::size_t kSlugMaxBytes = 64;

std::string safe_slug(std::string_view text);

}  // namespace vireon::storage
