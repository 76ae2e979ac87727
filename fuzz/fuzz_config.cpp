// config.json: whatever parses is written back in the file's form, and that text reads back to
// the same settings and writes the same bytes again; the same text with anything but white space
// after it reads as no settings.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include "fuzz/fuzz_check.hpp"
#include "storage/config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto config = vireon::storage::parse_config(input);
  if (!config) return 0;
  auto text = vireon::storage::encode_config(*config);
  auto again = vireon::storage::parse_config(text);
  FUZZ_CHECK(again && *again == *config);
  FUZZ_CHECK(vireon::storage::encode_config(*again) == text);
  for (std::string_view tail : {std::string_view("\0", 1), std::string_view("\0}", 2), std::string_view("x")})
    FUZZ_CHECK(!vireon::storage::parse_config(std::string(input) + std::string(tail)));
  return 0;
}
