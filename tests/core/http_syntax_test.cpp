/*
 * Runs is_http_token and is_http_field_value over tables of strings, each marked as accepted or
 * refused.
 */
#include "core/http_syntax.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vireon {
namespace {

TEST(HttpSyntax, Tokens) {
  struct Case {
    std::string text;
    bool token;
  };
  // Empty text, whitespace, the separators ':', '(', ')' and '"', non-ASCII bytes, NUL and DEL
  // must all be refused; the punctuation string lists the symbols that tokens may use.
  const Case cases[] = {
      {"content-type", true}, {"X-Custom_1", true}, {"!#$%&'*+-.^_`|~", true},
      {"GET", true},          {"", false},          {"a b", false},
      {"a:b", false},         {"a\tb", false},      {"(x)", false},
      {"\"q\"", false},       {"é", false},         {std::string("a\0b", 3), false},
      {"a\x7f", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_http_token(c.text), c.token) << c.text;
}

TEST(HttpSyntax, FieldValues) {
  struct Case {
    std::string text;
    bool valid;
  };
  // Tab and bytes from 0x80 up are allowed in a field value, and so is empty text; CR, LF, NUL,
  // other control bytes and DEL are refused.
  const Case cases[] = {
      {"", true},      {"text/html; q=0.9", true},
      {"a\tb", true},  {"\x80\xff", true},
      {"~", true},     {"a\rb", false},
      {"a\nb", false}, {std::string("a\0b", 3), false},
      {"\x1f", false}, {"\x7f", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_http_field_value(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace vireon
