// The JSON toolkit's strict readers: the positioned tree and the generic document accept the same
// texts; a document written out compactly reads back equal; typed reads never misbehave.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "fuzz/fuzz_check.hpp"
#include "json/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  namespace json = vireon::json;
  const json::ReadOptions options{.nesting_limit = 128};
  auto tree = json::parse_tree(input, options);
  auto document = json::parse_document(input, options);
  FUZZ_CHECK(tree.has_value() == document.has_value());
  if (document) {
    auto text = document->dump();
    auto again = json::parse_document(text, options);
    FUZZ_CHECK(again && *again == *document);
  }
  (void)json::read<std::vector<std::optional<std::int32_t>>>(input, options);
  (void)json::read<std::map<std::string, std::uint8_t>>(input, options);
  (void)json::read<std::vector<double>>(input, options);
  (void)json::read<std::map<std::string, std::vector<bool>>>(input, options);
  return 0;
}
