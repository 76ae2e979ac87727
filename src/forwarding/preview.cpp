#include "forwarding/preview.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/utf8.hpp"

namespace vireon::forwarding {

std::string preview_text(std::string_view captured, std::uint64_t total_bytes) {
  if (is_valid_utf8(captured)) return std::string(captured);
  return fmt::format("<{} non-utf8 bytes>", total_bytes);
}

std::string body_preview_text(std::string_view body) {
  return preview_text(body.substr(0, std::min(body.size(), kPreviewLimit)), body.size());
}

}  // namespace vireon::forwarding
