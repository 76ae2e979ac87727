// is_event_stream and the body preview: the media type check ignores ASCII case, and the preview
// is the body's first 4096 bytes when they are strict UTF-8, the byte count otherwise.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include "core/header_map.hpp"
#include "core/utf8.hpp"
#include "forwarding/headers.hpp"
#include "forwarding/preview.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {
std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}
bool event_stream(std::string_view content_type) {
  vireon::HeaderMap headers;
  headers.append("content-type", content_type);
  return vireon::forwarding::is_event_stream(headers);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  namespace fwd = vireon::forwarding;
  bool is_stream = event_stream(input);
  FUZZ_CHECK(event_stream(ascii_upper(input)) == is_stream);
  if (is_stream) FUZZ_CHECK(ascii_upper(input).find("TEXT/EVENT-STREAM") != std::string::npos);

  auto preview = fwd::body_preview_text(input);
  auto prefix = input.substr(0, fwd::kPreviewLimit);
  if (vireon::is_valid_utf8(prefix)) FUZZ_CHECK(preview == prefix);
  else FUZZ_CHECK(preview == "<" + std::to_string(size) + " non-utf8 bytes>");
  return 0;
}
