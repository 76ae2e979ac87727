/*
 * These tests check Query::parse, which decodes a raw query string as form data into ordered
 * name/value pairs, and two lookups built on those pairs. required yields a single string member
 * or a 400 plain-text rejection. optional_unsigned yields an optional 64-bit number or a rejection
 * whose body is a fixed prefix followed by the reason.
 */
#include <gtest/gtest.h>

#include "http/query.hpp"

using namespace vireon::http;

TEST(Query, FormDecoding) {
  // Worked trace: "&&" holds an empty segment that is skipped, so there are 4 pairs rather than 5.
  // "flag" without "=" gets an empty value. %FF is not valid UTF-8 and becomes U+FFFD. "=v" keeps
  // an empty name.
  auto q = Query::parse("url=http%3A%2F%2Fh%2Fp%3Fa%3D1+2&&flag&x=%FF&=v");
  ASSERT_EQ(q.pairs().size(), 4u);
  // Percent escapes and "+" are decoded only after the string is split on "&" and "=", so the
  // encoded URL, with its own "?a=1" and a space from "+", stays a single value.
  EXPECT_EQ(q.pairs()[0], (std::pair<std::string, std::string>{"url", "http://h/p?a=1 2"}));
  EXPECT_EQ(q.pairs()[1], (std::pair<std::string, std::string>{"flag", ""}));
  EXPECT_EQ(q.pairs()[2], (std::pair<std::string, std::string>{"x", "\xef\xbf\xbd"}));
  EXPECT_EQ(q.pairs()[3], (std::pair<std::string, std::string>{"", "v"}));
}

TEST(Query, RequiredMember) {
  struct Case {
    std::string_view raw;
    // A nullopt value means the lookup must fail with the rejection text.
    std::optional<std::string_view> value;  // nullopt: rejected with the text
    std::string_view rejection;
  } cases[] = {
      {"url=a", "a", ""},
      {"url=", "", ""},
      {"other=1&url=b&other=2", "b", ""},  // other members are ignored, even repeated
      {"", std::nullopt, "Failed to deserialize query string: missing field `url`"},
      {"urls=a", std::nullopt, "Failed to deserialize query string: missing field `url`"},
      {"url=a&url=b", std::nullopt, "Failed to deserialize query string: duplicate field `url`"},
  };
  for (const auto& c : cases) {
    auto r = Query::parse(c.raw).required("url");
    // The ASSERT stops the case before r is dereferenced when presence is not what was expected.
    ASSERT_EQ(r.has_value(), c.value.has_value()) << c.raw;
    if (c.value) {
      EXPECT_EQ(*r, *c.value);
    } else {
      EXPECT_EQ(r.error().status, 400);
      EXPECT_EQ(r.error().body, c.rejection);
      EXPECT_EQ(r.error().headers.get("content-type"), "text/plain; charset=utf-8");
    }
  }
}

TEST(Query, OptionalUnsigned) {
  struct Case {
    std::string_view raw;
    bool ok;
    std::optional<std::uint64_t> value;
    std::string_view detail;
  } cases[] = {
      {"", true, std::nullopt, ""},
      {"limit=5", true, 5, ""},
      {"limit=%2B2", true, 2, ""},
      {"limit=0", true, 0, ""},
      {"limit=18446744073709551615", true, UINT64_MAX, ""},
      {"limit=18446744073709551616", false, std::nullopt, "number too large to fit in target type"},
      {"limit=", false, std::nullopt, "cannot parse integer from empty string"},
      {"limit=-1", false, std::nullopt, "invalid digit found in string"},
      {"limit=%2B", false, std::nullopt, "invalid digit found in string"},
      {"limit=1+", false, std::nullopt, "invalid digit found in string"},
      {"limit=1&limit=2", false, std::nullopt, "duplicate field `limit`"},
  };
  for (const auto& c : cases) {
    // An absent member succeeds with nullopt, as the empty-string case shows. "%2B2" decodes to
    // "+2" and parses as 2, but a lone "+" fails, and so does "1+", because its "+" decodes to a
    // space. 18446744073709551616 is one above UINT64_MAX.
    auto r = Query::parse(c.raw).optional_unsigned("limit");
    ASSERT_EQ(r.has_value(), c.ok) << c.raw;
    // Every rejection body is the "Failed to deserialize query string: " prefix followed by the
    // reason.
    if (c.ok) EXPECT_EQ(*r, c.value) << c.raw;
    else EXPECT_EQ(r.error().body, "Failed to deserialize query string: " + std::string(c.detail)) << c.raw;
  }
}
