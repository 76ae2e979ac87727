#include <gtest/gtest.h>

#include "http/request.hpp"
#include "http/text.hpp"

using namespace vireon::http;

TEST(PercentDecode, Cases) {
  struct Case {
    std::string_view in;
    bool plus;
    std::string_view out;
  } cases[] = {
      {"abc", false, "abc"},
      {"a%2Fb", false, "a/b"},
      {"caf%C3%A9", false, "caf\xc3\xa9"},
      {"%zz%4", false, "%zz%4"},  // not escapes: kept
      {"100%", false, "100%"},
      {"%41%4a%4A", false, "AJJ"},
      {"a+b", false, "a+b"},
      {"a+b%2B", true, "a b+"},
      {"%00", false, std::string_view("\0", 1)},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in, c.plus), c.out) << c.in;
}

TEST(Utf8, LossyForm) {
  struct Case {
    std::string_view in;
    std::string_view lossy;
  } cases[] = {
      {"plain", "plain"},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"\xff", "\xef\xbf\xbd"},
      {"a\xc3", "a\xef\xbf\xbd"},
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},              // overlong
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // past U+10FFFF
      {"\xe2\x82x", "\xef\xbf\xbdx"},  // one replacement for the maximal prefix
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.lossy) << c.in;
  }
}

TEST(SplitTarget, Forms) {
  struct Case {
    std::string_view target, path, query;
  } cases[] = {
      {"/a/b?x=1&y", "/a/b", "x=1&y"},
      {"/a?", "/a", ""},
      {"/?q=?", "/", "q=?"},
      {"", "/", ""},
      {"http://localhost:7777/x/y?z=1", "/x/y", "z=1"},
      {"http://localhost:7777", "/", ""},
      {"*", "*", ""},
  };
  for (const auto& c : cases) {
    std::string path, query;
    split_target(c.target, path, query);
    EXPECT_EQ(path, c.path) << c.target;
    EXPECT_EQ(query, c.query) << c.target;
  }
}
