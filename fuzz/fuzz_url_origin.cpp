// url_origin: the origin is a prefix of the URL that holds "://" and no "/" after it, it is its
// own origin, and there is none exactly when the URL lacks "://".
#include <cstddef>
#include <cstdint>
#include <string_view>
#include "fuzz/fuzz_check.hpp"
#include "tunnel/upstream_url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto origin = vireon::tunnel::url_origin(input);
  auto scheme_end = input.find("://");
  FUZZ_CHECK(origin.has_value() == (scheme_end != std::string_view::npos));
  if (!origin) return 0;
  FUZZ_CHECK(input.substr(0, origin->size()) == *origin);
  FUZZ_CHECK(origin->find('/', scheme_end + 3) == std::string::npos);
  if (origin->size() < input.size()) FUZZ_CHECK(input[origin->size()] == '/');
  auto again = vireon::tunnel::url_origin(*origin);
  FUZZ_CHECK(again && *again == *origin);
  (void)vireon::tunnel::map_upstream_url(input, input, origin);
  return 0;
}
