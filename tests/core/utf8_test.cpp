/*
 * Checks strict UTF-8 checking, the length of the sequence at the start of the text, and the lossy
 * form that puts U+FFFD replacement bytes in place of bad input.
 */
#include "core/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace vireon;

namespace {

// Writes each byte as its decimal value followed by a space, so that failure messages show bytes
// that cannot be printed.
std::string hex(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) out += std::to_string(c) + " ";
  return out;
}

}  // namespace

TEST(Utf8, StrictCheck) {
  struct Case {
    std::string bytes;
    bool valid;
    std::size_t first;  // length of the sequence at the start
  };
  // A length of 0 marks an invalid start. For text beginning with ASCII 'a', only that byte
  // counts, which is why "a\xc3\x28" gives 1 even though the whole text is invalid.
  const Case cases[] = {
      {"", true, 0},
      {"ascii", true, 1},
      {"\xc3\xa9", true, 2},          // é
      {"\xe2\x82\xac", true, 3},      // €
      {"\xf0\x9f\x98\x80", true, 4},  // emoji
      {"a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", true, 1},
      {"\xf4\x8f\xbf\xbf", true, 4},   // U+10FFFF
      {"\xed\x9f\xbf", true, 3},       // U+D7FF
      {"\xc3", false, 0},              // cut off
      {"\xe2\x82", false, 0},          // cut off
      {"\x80", false, 0},              // lone continuation
      {"\xc0\xaf", false, 0},          // overlong '/'
      {"\xc1\xbf", false, 0},          // overlong
      {"\xe0\x80\xaf", false, 0},      // overlong
      {"\xf0\x80\x80\xaf", false, 0},  // overlong
      {"\xed\xa0\x80", false, 0},      // surrogate
      {"\xf4\x90\x80\x80", false, 0},  // above U+10FFFF
      {"\xf5\x80\x80\x80", false, 0},
      {"\xff", false, 0},
      {"a\xc3\x28", false, 1},  // bad continuation
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << hex(c.bytes);
    EXPECT_EQ(utf8_sequence_length(c.bytes), c.first) << hex(c.bytes);
  }
}

// Overlong forms, surrogates and values past U+10FFFF get one replacement per byte, but a cut-off
// sequence gets a single replacement before the byte that ends it.
TEST(Utf8, LossyForm) {
  struct Case {
    std::string_view in;
    std::string_view lossy;
  } cases[] = {
      {"plain", "plain"},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"\xff", "\xef\xbf\xbd"},
      {"a\xc3", "a\xef\xbf\xbd"},
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                                  // overlong
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},                  // surrogate
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // past U+10FFFF
      {"\xe2\x82x", "\xef\xbf\xbdx"},  // one replacement for the maximal prefix
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.lossy) << hex(c.in);
}
