/*
 * Tests how profile requests are read and trimmed. trim_white_space is checked against a list of
 * Unicode white space and broken UTF-8. The errors that reading CreateProfileReq and
 * UpdateProfileReq gives for each kind of bad input are checked, along with the three states of an
 * update's auth.
 */
#include <gtest/gtest.h>

#include <string>

#include "json/decode.hpp"
#include "profiles/requests.hpp"

namespace vireon::profiles {
namespace {

TEST(TrimWhiteSpace, UnicodeList) {
  // Only leading and trailing white space is removed: the inner space in a b stays and U+200B is
  // kept. Broken bytes are never removed, though a tab after them is.
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"  word  ", "word"},
      {"\t\n\v\f\r a b \r", "a b"},
      {"\xC2\x85\xC2\xA0x\xE1\x9A\x80", "x"},  // U+0085, U+00A0, U+1680
      {"\xE2\x80\x80\xE2\x80\x8A"
       "x"
       "\xE2\x80\xA8\xE2\x80\xA9",
       "x"},                                           // U+2000, U+200A, U+2028, U+2029
      {"\xE2\x80\xAFx\xE2\x81\x9F\xE3\x80\x80", "x"},  // U+202F, U+205F, U+3000
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},              // U+200B is not white space
      {"\xC3\xA9", "\xC3\xA9"},
      {"   ", ""},
      {"", ""},
      // broken UTF-8 is never white space: a stray continuation byte, a cut-short or broken sequence
      {"\x85", "\x85"},
      {"x\xE2\x80", "x\xE2\x80"},
      {"\xE2\xE0\x09", "\xE2\xE0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
    EXPECT_EQ(trim_white_space(c.out), c.out) << c.in;  // trimming again trims nothing more
  }
}

TEST(CreateProfileReq, Reading) {
  auto ok = json::read<CreateProfileReq>(R"({"name":" n ","auth":{"method":"oauth"},"x":1})");
  ASSERT_TRUE(ok);
  // Reading does not trim anything, server_url defaults to empty when absent, and unknown members
  // are ignored.
  EXPECT_EQ(ok->name, " n ");
  EXPECT_EQ(ok->server_url, "");
  EXPECT_TRUE(ok->auth && std::holds_alternative<AuthOauth>(*ok->auth));

  // Each error text gives the problem and the place where reading stopped; for example, column 18
  // in the duplicate case is the closing quote of the repeated key.
  struct Case {
    const char* text;
    const char* error;
  } refused[] = {
      {R"({"server_url":"u"})", "missing field `name` at line 1 column 18"},
      {R"({"name":null})", "invalid type: null, expected a string at line 1 column 12"},
      {R"({"name":"a","server_url":null})", "invalid type: null, expected a string at line 1 column 29"},
      {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 18"},
      {R"({"name":"a","auth":{"method":"basic"}})",
       "unknown variant `basic`, expected one of `none`, `bearer`, `custom`, `oauth` at line 1 column 36"},
      {R"({"name":"a","auth":{"method":"bearer","token":1}})",
       "invalid type: integer `1`, expected a string at line 1 column 47"},
      {R"({"name":"a","auth":"bearer"})",
       "invalid type: string \"bearer\", expected internally tagged enum ProfileAuth at line 1 column 27"},
      {R"({"name":"a","auth":{"method":"custom","headers":[]}})",
       "invalid type: sequence, expected a map at line 1 column 49"},
      {R"([])", "invalid length 0, expected struct CreateProfileReq with 3 elements at line 1 column 1"},
      {R"(5)", "invalid type: integer `5`, expected struct CreateProfileReq at line 1 column 1"},
  };
  for (const auto& c : refused) {
    auto r = json::read<CreateProfileReq>(c.text);
    ASSERT_FALSE(r) << c.text;
    // Every refusal here has kind Data, as each text is well-formed JSON.
    EXPECT_EQ(r.error().kind, json::ReadError::Kind::Data);
    EXPECT_EQ(r.error().text(), c.error);
  }
}

TEST(UpdateProfileReq, ThreeStatesOfAuth) {
  // auth has three states: absent keeps it, null removes it and an object replaces it. A null name
  // counts as no name, and the positional form with three nulls removes auth.
  struct Case {
    const char* text;
    AuthChange::Kind kind;
    bool has_name;
  } cases[] = {
      {R"({})", AuthChange::Kind::Keep, false},
      {R"({"name":null,"auth":null})", AuthChange::Kind::Remove, false},
      {R"({"name":"x","auth":{"method":"bearer","token":"t"}})", AuthChange::Kind::Replace, true},
      {R"([null,null,null])", AuthChange::Kind::Remove, false},
  };
  for (const auto& c : cases) {
    auto r = json::read<UpdateProfileReq>(c.text);
    ASSERT_TRUE(r) << c.text << " " << r.error().text();
    EXPECT_EQ(r->auth.kind, c.kind) << c.text;
    EXPECT_EQ(r->name.has_value(), c.has_name) << c.text;
  }
  auto dup = json::read<UpdateProfileReq>(R"({"auth":null,"auth":null})");
  ASSERT_FALSE(dup);
  // A repeated auth is refused even when both values are null.
  EXPECT_EQ(dup.error().text(), "duplicate field `auth` at line 1 column 19");
  auto bad = json::read<UpdateProfileReq>(R"({"server_url":3})");
  ASSERT_FALSE(bad);
  // server_url is checked for type even though it may be absent.
  EXPECT_EQ(bad.error().text(), "invalid type: integer `3`, expected a string at line 1 column 15");
}

}  // namespace
}  // namespace vireon::profiles
