#pragma once
// The body preview text of log events and tunnel events: the first up to 4096 bytes of a body as
// text, or "<N non-utf8 bytes>" when that prefix is not valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vireon::forwarding {

inline constexpr std::size_t kPreviewLimit = 4096;

// The text for a captured prefix of a body whose whole length is total_bytes. The prefix is used as
// given (callers cut it at kPreviewLimit bytes, not at a character boundary).
std::string preview_text(std::string_view captured, std::uint64_t total_bytes);

// The preview of a whole body: its first min(size, 4096) bytes.
std::string body_preview_text(std::string_view body);

}  // namespace vireon::forwarding
