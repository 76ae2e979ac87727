// safe_slug: the output always has the file-name form and is its own slug.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include "fuzz/fuzz_check.hpp"
#include "storage/slug.hpp"

namespace {
// Only lowercase ASCII letters and digits count, so any uppercase or non-ASCII byte in the slug
// fails the character check.
bool alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool separator(char c) { return c == '-' || c == '_'; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string slug = vireon::storage::safe_slug(input);
  // Empty input must still give a non-empty slug, and no input may give one longer than
  // kSlugMaxBytes.
  FUZZ_CHECK(!slug.empty() && slug.size() <= vireon::storage::kSlugMaxBytes);
  FUZZ_CHECK(alnum(slug.front()) && alnum(slug.back()));
  for (std::size_t i = 0; i < slug.size(); ++i) {
    FUZZ_CHECK(alnum(slug[i]) || separator(slug[i]));
    // Two separators in a row fail, so "a-_b" is rejected while "a-b_c" passes.
    if (i > 0) FUZZ_CHECK(!(separator(slug[i]) && separator(slug[i - 1])));
  }
  // The slug fed back in must come out unchanged.
  FUZZ_CHECK(vireon::storage::safe_slug(slug) == slug);
  return 0;
}
