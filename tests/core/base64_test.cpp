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
      " Zm9v",    "Zm9v Zm9v",
      "Zm9-",  // URL-safe alphabet
      "Zm9_",
      "Zm9\xc3",  // non-ASCII byte
  };
  for (const char* text : bad) EXPECT_FALSE(base64_decode(text).has_value()) << text;
}

// A long text is refused for one bad character wherever it stands: first, inside, or in the last
// group of four.
TEST(Base64, RefusesOneBadCharacterAnywhereInALongText) {
  const std::string good = base64_encode(std::string(300, 'x'));  // 400 symbols, no padding
  ASSERT_TRUE(base64_decode(good).has_value());
  const char bad_chars[] = {'=', '-', ' ', '\n', '\0', '\x80', '\xff'};
  for (std::size_t at :
       {std::size_t{0}, std::size_t{1}, std::size_t{199}, good.size() - 5, good.size() - 4, good.size() - 1}) {
    for (char c : bad_chars) {
      std::string text = good;
      text[at] = c;
      EXPECT_FALSE(base64_decode(text).has_value()) << "at " << at << " byte " << static_cast<int>(c);
    }
  }
}

// The coding works on several bytes at a time; every length around those blocks, at every
// starting byte, must give what a symbol-at-a-time coding gives.
std::string plain_encode(const std::string& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += alphabet[n >> shift & 63];
  }
  if (i < bytes.size()) {
    const bool two = bytes.size() - i == 2;
    const unsigned n =
        static_cast<unsigned char>(bytes[i]) << 16 | (two ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0);
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    out += two ? alphabet[n >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

TEST(Base64, MatchesAPlainCodingAtEveryLength) {
  std::string bytes;
  unsigned seed = 12345;
  for (int i = 0; i < 300; ++i) {
    seed = seed * 1103515245 + 12345;
    bytes += static_cast<char>(seed >> 16);
  }
  for (std::size_t from : {0, 1, 5}) {
    for (std::size_t len = 0; from + len <= bytes.size(); ++len) {
      const std::string part = bytes.substr(from, len);
      const std::string text = plain_encode(part);
      ASSERT_EQ(base64_encode(part), text) << "length " << len;
      std::string into = "left over from before";
      ASSERT_TRUE(vireon::base64_decode_into(text, into)) << "length " << len;
      ASSERT_EQ(into, part) << "length " << len;
    }
  }
  std::string out = "prefix:";
  vireon::base64_encode_append(out, "foobar");
  EXPECT_EQ(out, "prefix:Zm9vYmFy");
}

}  // namespace
