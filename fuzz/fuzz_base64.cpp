// Strict Base64: any bytes survive encode then decode; a text that decodes is exactly the
// encoding of what it decodes to (only the canonical form is accepted).
#include <cstddef>
#include <cstdint>
#include <string_view>
#include "core/base64.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto encoded = vireon::base64_encode(input);
  FUZZ_CHECK(encoded.size() % 4 == 0);
  auto back = vireon::base64_decode(encoded);
  FUZZ_CHECK(back && *back == input);
  if (auto decoded = vireon::base64_decode(input)) FUZZ_CHECK(vireon::base64_encode(*decoded) == input);
  return 0;
}
