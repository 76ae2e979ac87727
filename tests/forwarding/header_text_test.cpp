/*
 * Checks format_header_pairs, which turns each header pair into "name=value" with no escaping. It
 * also checks is_credential_header, whose names make format_header_pairs print "<redacted>"
 * instead of the value. Input comes from plain vectors and from the header_pairs and
 * forwardable_headers views of a HeaderMap.
 */
#include "forwarding/header_text.hpp"

#include <gtest/gtest.h>

using vireon::HeaderMap;
using vireon::HeaderPair;
using namespace vireon::forwarding;

TEST(FormatHeaderPairs, NameEqualsValueUnescaped) {
  const std::vector<HeaderPair> pairs = {
      {"accept", "*/*"}, {"x-eq", "a=b=c"}, {"x-quote", "say \"hi\" \\o/"}, {"x-empty", ""}};
  const std::vector<std::string> expected = {"accept=*/*", "x-eq=a=b=c", "x-quote=say \"hi\" \\o/", "x-empty="};
  EXPECT_EQ(format_header_pairs(pairs), expected);
  EXPECT_TRUE(format_header_pairs(std::vector<HeaderPair>{}).empty());
}

TEST(FormatHeaderPairs, ViewOverload) {
  HeaderMap m;
  m.append("host", "h");
  // The header_pairs view drops this value, so only two strings come out.
  m.append("x-bad", "\x80");
  m.append("x-ok", "1");
  const std::vector<std::string> expected = {"host=h", "x-ok=1"};
  EXPECT_EQ(format_header_pairs(header_pairs(m)), expected);
}

TEST(FormatHeaderPairs, CredentialValuesHiddenNamesShown) {
  struct Case {
    const char* name;
    bool credential;
  };
  // Matching ignores case but needs the whole name: cookie2, x-authorization and www-authenticate
  // are shown in full.
  const Case cases[] = {
      {"authorization", true},   {"Authorization", true},    {"proxy-authorization", true},
      {"cookie", true},          {"set-cookie", true},       {"SET-COOKIE", true},
      {"cookie2", false},        {"x-authorization", false}, {"www-authenticate", false},
      {"mcp-session-id", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_credential_header(c.name), c.credential) << c.name;
    const std::vector<HeaderPair> pairs = {{c.name, "secret=value"}};
    const std::string shown = std::string(c.name) + (c.credential ? "=<redacted>" : "=secret=value");
    EXPECT_EQ(format_header_pairs(pairs), std::vector<std::string>{shown});
  }
}

TEST(FormatHeaderPairs, RedactsInOrderWithRepeatsOverBothViews) {
  HeaderMap m;
  m.append("cookie", "a=1");
  m.append("accept", "*/*");
  m.append("cookie", "b=2");
  m.append("authorization", "Bearer tok");
  // Repeats of a name are grouped where the name first appears, so the second cookie comes before
  // accept.
  const std::vector<std::string> expected = {"cookie=<redacted>", "cookie=<redacted>", "accept=*/*",
                                             "authorization=<redacted>"};
  EXPECT_EQ(format_header_pairs(forwardable_headers(m)), expected);
  // The answer side keeps every name, unforwarded ones included.
  HeaderMap answer;
  answer.append("set-cookie", "sid=1");
  answer.append("proxy-authorization", "Basic c2VjcmV0");
  answer.append("set-cookie", "theme=dark");
  const std::vector<std::string> answer_expected = {"set-cookie=<redacted>", "set-cookie=<redacted>",
                                                    "proxy-authorization=<redacted>"};
  // Repeated set-cookie values are grouped and redacted the same way on the answer side.
  EXPECT_EQ(format_header_pairs(header_pairs(answer)), answer_expected);
}
