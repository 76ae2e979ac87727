#include "forwarding/preview.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace vireon::forwarding {

namespace {

bool continuation(unsigned char c) { return (c & 0xc0) == 0x80; }

}  // namespace

bool is_strict_utf8(std::string_view bytes) noexcept {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xbf;  // allowed range of the second byte
    if (c >= 0xc2 && c <= 0xdf) {
      len = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
      len = 3;
      if (c == 0xe0) lo = 0xa0;  // overlong
      if (c == 0xed) hi = 0x9f;  // surrogates
    } else if (c >= 0xf0 && c <= 0xf4) {
      len = 4;
      if (c == 0xf0) lo = 0x90;  // overlong
      if (c == 0xf4) hi = 0x8f;  // above U+10FFFF
    } else {
      return false;
    }
    if (i + len > n) return false;
    if (s[i + 1] < lo || s[i + 1] > hi) return false;
    for (std::size_t k = 2; k < len; ++k)
      if (!continuation(s[i + k])) return false;
    i += len;
  }
  return true;
}

std::string preview_text(std::string_view captured, std::uint64_t total_bytes) {
  if (is_strict_utf8(captured)) return std::string(captured);
  return fmt::format("<{} non-utf8 bytes>", total_bytes);
}

std::string body_preview_text(std::string_view body) {
  return preview_text(body.substr(0, std::min(body.size(), kPreviewLimit)), body.size());
}

}  // namespace vireon::forwarding
