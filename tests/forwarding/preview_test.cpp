#include "forwarding/preview.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace vireon::forwarding;

TEST(StrictUtf8, Sequences) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"ascii", true},
      {"\xc3\xa9", true},                  // é
      {"\xe2\x82\xac", true},              // €
      {"\xf0\x9f\x98\x80", true},          // emoji
      {"\xf4\x8f\xbf\xbf", true},          // U+10FFFF
      {"\xed\x9f\xbf", true},              // U+D7FF
      {"\xc3", false},                     // cut off
      {"\xe2\x82", false},                 // cut off
      {"\x80", false},                     // lone continuation
      {"\xc0\xaf", false},                 // overlong '/'
      {"\xc1\xbf", false},                 // overlong
      {"\xe0\x80\xaf", false},             // overlong
      {"\xf0\x80\x80\xaf", false},         // overlong
      {"\xed\xa0\x80", false},             // surrogate
      {"\xf4\x90\x80\x80", false},         // above U+10FFFF
      {"\xf5\x80\x80\x80", false},
      {"\xff", false},
      {"a\xc3\x28", false},                // bad continuation
  };
  for (const auto& c : cases) {
    std::string hex;
    for (unsigned char ch : c.bytes) hex += std::to_string(ch) + " ";
    EXPECT_EQ(is_strict_utf8(c.bytes), c.valid) << hex;
  }
}

TEST(BodyPreviewText, Cases) {
  const std::string ascii5000(5000, 'a');
  // a valid 5000-byte UTF-8 body whose bytes 4096-4097 (1-based) are one two-byte character
  std::string split = std::string(4095, 'x') + "\xc3\xa9" + std::string(5000 - 4097, 'y');
  ASSERT_EQ(split.size(), 5000u);
  std::string exact = std::string(4094, 'x') + "\xc3\xa9";  // ends right at the limit
  struct Case {
    const char* label;
    std::string body;
    std::string preview;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"short", "{\"jsonrpc\":\"2.0\"}", "{\"jsonrpc\":\"2.0\"}"},
      {"long ascii is cut at 4096", ascii5000, std::string(4096, 'a')},
      {"exactly 4096", std::string(4096, 'b'), std::string(4096, 'b')},
      {"multibyte ends at the limit", exact, exact},
      {"ten bytes with a bad byte", std::string("abc\xff" "defghi"), "<10 non-utf8 bytes>"},
      {"character split by the cut", split, "<5000 non-utf8 bytes>"},
      {"utf-8", "caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_preview_text(c.body), c.preview) << c.label;
}

TEST(PreviewText, UsesTotalLengthInNonUtf8Form) {
  EXPECT_EQ(preview_text("\xfe", 123456), "<123456 non-utf8 bytes>");
  EXPECT_EQ(preview_text("ok", 99), "ok");
}
