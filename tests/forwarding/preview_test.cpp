/*
 * Table-driven checks of body_preview_text and preview_text. A body is kept up to 4096 bytes when
 * the kept part is valid UTF-8, and otherwise becomes "<N non-utf8 bytes>". preview_text takes N
 * from its second argument.
 */
#include "forwarding/preview.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace vireon::forwarding;

TEST(BodyPreviewText, Cases) {
  const std::string ascii5000(5000, 'a');
  // a valid 5000-byte UTF-8 body whose bytes 4096-4097 (1-based) are one two-byte character
  std::string split = std::string(4095, 'x') + "\xc3\xa9" + std::string(5000 - 4097, 'y');
  ASSERT_EQ(split.size(), 5000u);
  // 4094 + 2 = 4096 bytes, so nothing is cut.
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
      {"ten bytes with a bad byte",
       std::string("abc\xff"
                   "defghi"),
       "<10 non-utf8 bytes>"},
      {"character split by the cut", split, "<5000 non-utf8 bytes>"},
      {"utf-8", "caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_preview_text(c.body), c.preview) << c.label;
}

TEST(PreviewText, UsesTotalLengthInNonUtf8Form) {
  // The count comes from the total passed in, not from the one-byte text.
  EXPECT_EQ(preview_text("\xfe", 123456), "<123456 non-utf8 bytes>");
  EXPECT_EQ(preview_text("ok", 99), "ok");
}
