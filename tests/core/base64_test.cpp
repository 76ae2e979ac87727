#include "core/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using vireon::base64_decode;
using vireon::base64_encode;

struct Pair {
  std::string bytes;
  std::string text;
};

// RFC 4648 test vectors plus bytes that use "+" and "/".
const Pair kPairs[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {std::string("\xfb\xff\xbf", 3), "+/+/"},
    {std::string("\x00\x00", 2), "AAA="},
    {std::string("\xff", 1), "/w=="},
};

TEST(Base64, EncodesAndDecodesTheVectors) {
  for (const auto& p : kPairs) {
    EXPECT_EQ(base64_encode(p.bytes), p.text) << p.text;
    auto decoded = base64_decode(p.text);
    ASSERT_TRUE(decoded.has_value()) << p.text;
    EXPECT_EQ(*decoded, p.bytes) << p.text;
  }
}

TEST(Base64, RoundTripsEveryByteValue) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (std::size_t len = 0; len <= all.size(); len += 37) {
    auto part = all.substr(0, len);
    EXPECT_EQ(base64_decode(base64_encode(part)), std::optional<std::string>(part)) << len;
  }
}

TEST(Base64, RefusesEverythingButTheCanonicalForm) {
  const char* bad[] = {
      "Zg",        // no padding
      "Zg=",       // short padding
      "Zm9",       // three symbols without padding
      "Zg===",     // too much padding
      "====",      // padding only
      "Z===",      // one symbol and three pads
      "Zh==",      // bits set beyond the encoded byte
      "Zm9=",      // bits set beyond the two encoded bytes
      "Zg==Zg==",  // padding before the end
      "Zm=v",      // "=" inside a group
      "Zm9v\n",    // whitespace
      " Zm9v",
      "Zm9v Zm9v",
      "Zm9-",      // URL-safe alphabet
      "Zm9_",
      "Zm9\xc3",   // non-ASCII byte
  };
  for (const char* text : bad) EXPECT_FALSE(base64_decode(text).has_value()) << text;
}

// A long text is refused for one bad character wherever it stands: first, inside, or in the last
// group of four.
TEST(Base64, RefusesOneBadCharacterAnywhereInALongText) {
  const std::string good = base64_encode(std::string(300, 'x'));  // 400 symbols, no padding
  ASSERT_TRUE(base64_decode(good).has_value());
  const char bad_chars[] = {'=', '-', ' ', '\n', '\0', '\x80', '\xff'};
  for (std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{199}, good.size() - 5, good.size() - 4,
                         good.size() - 1}) {
    for (char c : bad_chars) {
      std::string text = good;
      text[at] = c;
      EXPECT_FALSE(base64_decode(text).has_value()) << "at " << at << " byte " << static_cast<int>(c);
    }
  }
}

}  // namespace
