#pragma once
#include <string>
#include <string_view>

namespace vireon::cloud {

// The bytes as UTF-8 text with every invalid sequence (each maximal prefix of a valid sequence,
// or a single stray byte) replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace vireon::cloud
