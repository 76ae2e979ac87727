/*
 * Checks the JSON writing side: append_string's escaping, the Writer's compact and pretty forms
 * built by chained begin, member, key and end calls, the text written for doubles, which
 * parse_document must read back as the same value, and dump, which prints a parsed document with
 * its object members sorted by key. In these tests each begin_object or begin_array is closed by
 * its matching end before str() is read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "json/json.hpp"

namespace vireon::json {
namespace {

// Only the quote, the backslash and bytes below 0x20 are escaped, while 0x7f, '/' and valid
// multi-byte UTF-8 pass through. An invalid byte becomes U+FFFD (EF BF BD), one for each byte, so
// the three bytes of an encoded surrogate give three replacements.
TEST(WriteString, Escaping) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      // clang-format off
      {"plain", R"("plain")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"Ünï €", "\"Ünï €\""},
      {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"/", "\"/\""},
      // clang-format on
  };
  for (const auto& c : cases) {
    std::string out;
    append_string(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

// The pretty style indents by two spaces for each level and puts ": " after a key; nullptr and an
// empty optional both write null.
TEST(WriteRecord, PrettyFormMatchesTheConfigFile) {
  Writer w(Style::Pretty);
  w.begin_object().member("auth", nullptr).key("tunnel").begin_object();
  w.member("last_subdomain", std::optional<std::string>{}).end_object().end_object();
  EXPECT_EQ(w.str(), "{\n  \"auth\": null,\n  \"tunnel\": {\n    \"last_subdomain\": null\n  }\n}");
}

// An empty container stays on one line as {} or [] in both styles.
TEST(WriteRecord, CompactAndEmptyContainers) {
  Writer w;
  w.begin_object().member("kind", "response_head").member("id", "x").member("status", 204);
  w.key("headers").begin_object().end_object();
  w.key("list").begin_array().end_array().end_object();
  EXPECT_EQ(w.str(), R"({"kind":"response_head","id":"x","status":204,"headers":{},"list":[]})");

  Writer p(Style::Pretty);
  p.begin_object().key("profiles").begin_array().end_array().key("h").begin_object().end_object().end_object();
  EXPECT_EQ(p.str(), "{\n  \"profiles\": [],\n  \"h\": {}\n}");
}

TEST(WriteNumbers, Forms) {
  struct Case {
    double v;
    const char* out;
  } reals[] = {
      // clang-format off
      // Whole numbers below 10^16: digits, zeros, ".0".
      {1.0, "1.0"}, {100.0, "100.0"}, {1e15, "1000000000000000.0"}, {0.0, "0.0"}, {-0.0, "-0.0"},
      {9007199254740993.0, "9007199254740992.0"},
      // The point inside the digits, or "0." and up to four zeros in front.
      {2.5, "2.5"}, {12.34, "12.34"}, {-1234.5678, "-1234.5678"}, {0.1, "0.1"}, {0.001234, "0.001234"},
      {1e-5, "0.00001"}, {1.5e-5, "0.000015"}, {123456789012345.6, "123456789012345.6"},
      // One digit: no point; the exponent without '+' or leading zeros.
      {1e16, "1e16"}, {1e21, "1e21"}, {1e-7, "1e-7"}, {1e-6, "1e-6"}, {1e100, "1e100"}, {-1e300, "-1e300"},
      {5e-324, "5e-324"},
      // Several digits: d.ddd and the exponent.
      {1.5e300, "1.5e300"}, {1.2345678901234568e20, "1.2345678901234568e20"},
      {-9.223372036854776e18, "-9.223372036854776e18"}, {1.8446744073709552e19, "1.8446744073709552e19"},
      {1.7976931348623157e308, "1.7976931348623157e308"}, {1.25e-6, "1.25e-6"},
      // clang-format on
  };
  // Each case must print exactly and must also parse back as a float with the same sign and value.
  // -0.0 compares equal to 0.0, so only the signbit check catches a lost sign. 9007199254740993.0
  // is not a double and rounds to 2^53, which is why it prints as ...992.0.
  for (const auto& c : reals) {
    Writer w;
    w.real(c.v);
    EXPECT_EQ(w.str(), c.out);
    // It reads back as the same double.
    auto back = parse_document(w.str());
    ASSERT_TRUE(back.has_value() && back->is_number_float()) << c.out;
    EXPECT_EQ(std::signbit(back->get<double>()), std::signbit(c.v)) << c.out;
    EXPECT_EQ(back->get<double>(), c.v) << c.out;
  }
  Writer w;
  // integer takes the full uint64 range, and unsigned_integer with a Uint128 writes past it:
  // 18446744073709551615 * 10 = 184467440737095516150. A NaN given to real writes null.
  w.begin_array().integer(-5).integer(std::uint64_t{18446744073709551615ull});
  w.unsigned_integer(static_cast<Uint128>(18446744073709551615ull) * 10).real(std::nan("")).end_array();
  EXPECT_EQ(w.str(), "[-5,18446744073709551615,184467440737095516150,null]");
}

// dump reorders members, so b, a, e in the source come out as a, b, e. Array order and nested
// empty containers are kept as they are.
TEST(WriteDocument, PrettyNestedWithSortedMembers) {
  auto doc = nlohmann::json::parse(R"({"b":1,"a":{"d":2.5,"c":[1,{}]},"e":[]})");
  EXPECT_EQ(
      dump(doc, Style::Pretty),
      "{\n  \"a\": {\n    \"c\": [\n      1,\n      {}\n    ],\n    \"d\": 2.5\n  },\n  \"b\": 1,\n  \"e\": []\n}");
  EXPECT_EQ(dump(nlohmann::json::object(), Style::Pretty), "{}");
  EXPECT_EQ(dump(nlohmann::json("s"), Style::Pretty), "\"s\"");
}

}  // namespace
}  // namespace vireon::json
