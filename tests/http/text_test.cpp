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
