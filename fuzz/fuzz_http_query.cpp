// Query strings and path parameters: every decoded query member is valid UTF-8; percent-encoding
// any bytes and decoding them again gives the bytes back; text without escapes is left alone.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include "core/utf8.hpp"
#include "fuzz/fuzz_check.hpp"
#include "http/query.hpp"
#include "http/text.hpp"

namespace {
std::string percent_encode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back('%');
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0xf]);
  }
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  namespace http = vireon::http;
  auto query = http::Query::parse(input);
  for (const auto& [name, value] : query.pairs()) {
    FUZZ_CHECK(vireon::is_valid_utf8(name));
    FUZZ_CHECK(vireon::is_valid_utf8(value));
  }
  (void)query.required("url");
  (void)query.optional("test_id");
  (void)query.optional_unsigned("limit");
  (void)http::parse_unsigned(input);

  // A path parameter is decoded without '+' handling and must then be UTF-8.
  auto decoded = http::percent_decode(input);
  FUZZ_CHECK(decoded.size() <= input.size());
  if (input.find('%') == std::string_view::npos) FUZZ_CHECK(decoded == input);
  FUZZ_CHECK(http::percent_decode(percent_encode(input)) == input);
  FUZZ_CHECK(http::percent_decode(percent_encode(input), true) == input);
  auto lossy = vireon::utf8_lossy(input);
  FUZZ_CHECK(vireon::is_valid_utf8(lossy));
  if (vireon::is_valid_utf8(input)) FUZZ_CHECK(lossy == input);
  return 0;
}
