/*
 * Tests the json reader on small records whose decode overloads open a list of member names and
 * then read each slot by its index as required, optional or defaulted. The same index is the
 * element position when a record comes as an array. The cases check exact error texts with line
 * and column, skipping of unknown members even when their values could not be held, refusal of
 * anything but white space after the value, string escapes, tagged choices in object and array
 * form, nesting limits, and how a parsed document sorts and prints its members and numbers.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/json.hpp"

namespace vireon::json {
namespace {

// A small record family shaped like the program's own: required, optional and defaulted
// members, a nested record, a map and a tagged choice.
struct Inner {
  // Per the tests, a missing label leaves it empty.
  std::optional<std::string> label;
};
struct Sample {
  std::string name;
  std::optional<std::string> note;
  // A missing url gives "", but an explicit null is an error ("invalid type: null").
  std::string url;  // defaults to empty when missing
  std::optional<Inner> inner;
  // Defaulted to 0; 65536, -1 and 200.0 are each refused as u16.
  std::uint16_t status = 0;
};
struct Auth {
  // Index of the tag in the name list given to Tagged::open: 0 none, 1 bearer, 2 custom.
  std::size_t variant = 0;
  std::string token;
  std::map<std::string, std::string> headers;
};

ReadStatus decode(Value v, Inner& out) {
  // The description string appears in error texts, such as "expected struct Inner".
  auto f = Fields::open(v, "struct Inner", {"label"});
  if (!f) return unexpected(f.error());
  return f->optional(0, out.label);
}

ReadStatus decode(Value v, Sample& out) {
  // The name order also fixes the array form: ["n","note","u",["lab"],7] fills the fields in this
  // order. The first failing step's status is returned.
  auto f = Fields::open(v, "struct Sample", {"name", "note", "url", "inner", "status"});
  if (!f) return unexpected(f.error());
  if (auto s = f->required(0, out.name); !s) return s;
  if (auto s = f->optional(1, out.note); !s) return s;
  if (auto s = f->defaulted(2, out.url); !s) return s;
  if (auto s = f->optional(3, out.inner); !s) return s;
  return f->defaulted(4, out.status);
}

ReadStatus decode(Value v, Auth& out) {
  // The tag is the member "method" in object form, and the first element in array form.
  auto t = Tagged::open(v, "internally tagged enum Auth", "method", {"none", "bearer", "custom"});
  if (!t) return unexpected(t.error());
  out.variant = t->index();
  switch (t->index()) {
    case 1: {
      auto f = t->fields("struct variant Auth::Bearer", {"token"});
      if (!f) return unexpected(f.error());
      return f->required(0, out.token);
    }
    case 2: {
      auto f = t->fields("struct variant Auth::Custom", {"headers"});
      if (!f) return unexpected(f.error());
      return f->required(0, out.headers);
    }
    // Index 0 is none. unit() refuses a payload in array form, so ["none","x"] fails with length
    // 1, while object form skips unknown members.
    default: return t->unit("unit variant Auth::None");
  }
}

struct ErrorCase {
  const char* text;
  const char* error;  // the whole error text
};

class SampleErrors : public ::testing::TestWithParam<ErrorCase> {};

// Each text must fail with exactly the given error text, position included.
TEST_P(SampleErrors, ReportWhatAndWhere) {
  auto r = read<Sample>(GetParam().text);
  ASSERT_FALSE(r.has_value()) << GetParam().text;
  EXPECT_EQ(r.error().text(), GetParam().error);
}

// Columns point at the last byte read. In {"name":"a","name":"b"} the duplicate key's closing
// quote is byte 18, and empty text reports column 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SampleErrors,
    ::testing::Values(
        ErrorCase{R"({"url":"x"})", "missing field `name` at line 1 column 11"},
        ErrorCase{R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 18"},
        ErrorCase{R"({"name":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
        ErrorCase{R"({"name":"a","url":null})", "invalid type: null, expected a string at line 1 column 22"},
        ErrorCase{R"({"name":"a","status":65536})", "invalid value: integer `65536`, expected u16 at line 1 column 26"},
        ErrorCase{R"({"name":"a","status":-1})", "invalid value: integer `-1`, expected u16 at line 1 column 23"},
        ErrorCase{R"({"name":"a","status":200.0})",
                  "invalid type: floating point `200.0`, expected u16 at line 1 column 26"},
        ErrorCase{R"({"name":"a","inner":{"label":true}})",
                  "invalid type: boolean `true`, expected a string at line 1 column 33"},
        ErrorCase{R"("text")", "invalid type: string \"text\", expected struct Sample at line 1 column 6"},
        ErrorCase{R"(["a",null,""])", "invalid length 3, expected struct Sample with 5 elements at line 1 column 1"},
        ErrorCase{"{\n  \"name\": \"a\",\n  \"x\": [1,}", "unexpected '}'; expected a value at line 3 column 11"},
        ErrorCase{R"({"name":"a"} x)", "unexpected 'x'; expected end of input at line 1 column 14"},
        ErrorCase{"\xEF\xBB\xBF{\"name\":\"a\"}", "unexpected byte-order mark at line 1 column 1"},
        ErrorCase{"", "unexpected end of input; expected a value at line 1 column 0"},
        // Values that cannot be held, where the record uses them.
        ErrorCase{R"({"name":1e400})", "number out of range: `1e400` at line 1 column 13"},
        ErrorCase{R"({"name":"a\ud800b"})", R"(invalid string: unpaired surrogate `\ud800` at line 1 column 16)"},
        ErrorCase{R"({"name":"a","status":-1e999})", "number out of range: `-1e999` at line 1 column 27"},
        ErrorCase{R"({"name":"a","inner":{"label":"\udc00"}})",
                  R"(invalid string: unpaired surrogate `\udc00` at line 1 column 36)"}));

// The unknown "extra" appears twice without a duplicate error. A null note gives none, the missing
// url gives "", and {} gives an inner with no label.
TEST(ReadRecord, SkipsUnknownMembersAndKeepsNullApartFromMissing) {
  auto r = read<Sample>(R"( {"extra":{"deep":[1,{"a":null}]},"name":"n","extra":2,"note":null,"inner":{}} )");
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(r->name, "n");
  EXPECT_FALSE(r->note.has_value());
  EXPECT_EQ(r->url, "");
  ASSERT_TRUE(r->inner.has_value());
  EXPECT_FALSE(r->inner->label.has_value());

  // A malformed unknown member still fails the whole text.
  EXPECT_FALSE(read<Sample>(R"({"name":"n","extra":[1,]})").has_value());
}

// Well-formed values that no record can hold: numbers beyond a double, strings and member names
// with an unpaired surrogate escape.
const char* const kUnholdable[] = {
    "1e309",
    "-1e999",
    "1e400",
    "123e99999999999999999999",
    "0.1e310",
    R"("\ud800")",
    R"("\udc00")",
    R"("a\ud800\u0041")",
    R"("\ud800\ud83d\ude00")",
    R"(["\udbff",{"k":1e400}])",
    R"({"\ud800":0})",
};

// Each value sits in an unknown member at the top level and inside inner, and the text also has an
// unknown name with an unpaired surrogate. Reading still succeeds because unknown members are only
// checked for syntax.
TEST(ReadRecord, UnknownMembersMayHoldAnyWellFormedValue) {
  for (std::string v : kUnholdable) {
    auto r = read<Sample>(R"({"x":)" + v + R"(,"name":"n","inner":{"z":)" + v + R"(},"\ud800":2})");
    ASSERT_TRUE(r.has_value()) << v << ": " << r.error().text();
    EXPECT_EQ(r->name, "n");
    EXPECT_TRUE(r->inner.has_value());

    // Where the value is used, it is an error of the text.
    auto doc = parse_document(v);
    ASSERT_FALSE(doc.has_value()) << v;
    EXPECT_EQ(doc.error().kind, ReadError::Kind::Syntax) << v;
    // nlohmann::json keeps every value, so the value is decoded there and must fail with the same
    // message and kind as parsing it alone.
    auto any = read<nlohmann::json>(R"({"a":[1,)" + v + "]}");
    ASSERT_FALSE(any.has_value()) << v;
    EXPECT_EQ(any.error().message, doc.error().message) << v;
    EXPECT_EQ(any.error().kind, ReadError::Kind::Syntax) << v;
  }
  // A map's names are its data.
  auto names = read<std::map<std::string, bool>>(R"({"a":true,"\udfff":false})");
  ASSERT_FALSE(names.has_value());
  EXPECT_EQ(names.error().text(), R"(invalid string: unpaired surrogate `\udfff` at line 1 column 17)");
  // So is the tag of a tagged record.
  EXPECT_FALSE(read<Auth>(R"({"method":"none\ud800"})").has_value());
}

// check_syntax yields false for well-formed text and true for an error, the reverse of
// has_value().
TEST(ReadText, NothingButWhiteSpaceMayFollowTheValue) {
  using namespace std::string_literals;
  for (std::string value : {"{}", "[1]", "\"s\"", "1", "-2.5e3", "null"}) {
    for (std::string tail : {" "s, " \r\n\t"s}) {
      EXPECT_TRUE(parse_tree(value + tail).has_value()) << value;
      EXPECT_TRUE(parse_document(value + tail).has_value()) << value;
      EXPECT_FALSE(check_syntax(value + tail)) << value;
    }
    // The s suffix keeps the embedded NUL in the std::string; as plain char text, the tail would
    // end at the NUL.
    for (std::string tail : {"\0"s, "\0junk"s, " \0"s, "\0{{{"s, "x"s, "{}"s, "\x01"s}) {
      std::string text = value + tail;
      auto tree = parse_tree(text);
      ASSERT_FALSE(tree.has_value()) << value;
      EXPECT_EQ(tree.error().kind, ReadError::Kind::Syntax);
      EXPECT_TRUE(tree.error().message.ends_with("; expected end of input")) << tree.error().message;
      EXPECT_FALSE(parse_document(text).has_value()) << value;
      EXPECT_TRUE(check_syntax(text)) << value;
    }
  }
  // The value takes 12 bytes, so the NUL is reported at column 13.
  auto nul = parse_tree("{\"name\":\"a\"}\0junk"s);
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(nul.error().text(), "unexpected byte 0x00; expected end of input at line 1 column 13");
  // Inside a value a NUL byte is no end either.
  EXPECT_FALSE(parse_tree("[1,\0 2]"s).has_value());
  EXPECT_FALSE(parse_tree("\"a\0b\""s).has_value());
}

TEST(ReadText, StringEscapes) {
  using namespace std::string_literals;
  struct Case {
    // None as value means the text must be refused.
    std::string text;
    std::optional<std::string> value;  // none: refused
  } cases[] = {
      {R"("a\"\\\/\b\f\n\r\t")", "a\"\\/\b\f\n\r\t"},
      {R"("\u00e9\u20AC\u0000x")", "\xC3\xA9\xE2\x82\xAC\0x"s},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF"},
      {R"("\ud800\ud83d\ude00")", std::nullopt},  // unpaired, then a pair
      {R"("\ude00\ud83d")", std::nullopt},
      {R"("\u12")", std::nullopt},
      {R"("\u12G4")", std::nullopt},
      {R"("\x")", std::nullopt},
      {"\"\xC3\"", std::nullopt},
      {"\"\xED\xA0\x80\"", std::nullopt},  // a surrogate in UTF-8 is no better
  };
  // Values are compared only when the text was accepted.
  for (const auto& c : cases) {
    auto r = read<std::string>(c.text);
    ASSERT_EQ(r.has_value(), c.value.has_value()) << c.text;
    if (r) {
      EXPECT_EQ(*r, *c.value) << c.text;
    }
  }
}

// Each element fills the field at its index, and inner is itself positional.
TEST(ReadRecord, PositionalForm) {
  auto r = read<Sample>(R"(["n","note","u",["lab"],7])");
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(r->name, "n");
  EXPECT_EQ(r->note, "note");
  EXPECT_EQ(r->url, "u");
  EXPECT_EQ(r->inner->label, "lab");
  EXPECT_EQ(r->status, 7);
}

struct TagCase {
  const char* text;
  bool ok;
  const char* expect;  // token, header summary, or error text
};

class TaggedCases : public ::testing::TestWithParam<TagCase> {};

TEST_P(TaggedCases, Read) {
  auto r = read<Auth>(GetParam().text);
  ASSERT_EQ(r.has_value(), GetParam().ok) << (r ? "" : r.error().text());
  if (!r) {
    EXPECT_EQ(r.error().text(), GetParam().expect);
    return;
  }
  // Gives "variant:token" followed by ",k=v" per header in map order.
  std::string got = std::to_string(r->variant) + ":" + r->token;
  for (auto& [k, v] : r->headers) got += "," + k + "=" + v;
  EXPECT_EQ(got, GetParam().expect);
}

// std::map orders "B" before "b" and a repeated "b" keeps its last value, giving "2:,B=2,b=3". In
// object form the tag may follow other members.
INSTANTIATE_TEST_SUITE_P(
    Cases, TaggedCases,
    ::testing::Values(
        TagCase{R"({"token":"t","method":"bearer"})", true, "1:t"},
        TagCase{R"({"method":"none","junk":{"a":1}})", true, "0:"}, TagCase{R"(["bearer","t"])", true, "1:t"},
        TagCase{R"(["none"])", true, "0:"},
        TagCase{R"({"method":"custom","headers":{"b":"1","B":"2","b":"3"}})", true, "2:,B=2,b=3"},
        TagCase{R"({"method":"Bearer"})", false,
                "unknown variant `Bearer`, expected one of `none`, `bearer`, `custom` at line 1 column 18"},
        TagCase{R"({"method":1})", false, "invalid type: integer `1`, expected variant identifier at line 1 column 11"},
        TagCase{R"({"token":"t"})", false, "missing field `method` at line 1 column 13"},
        TagCase{R"({"method":"none","method":"none"})", false, "duplicate field `method` at line 1 column 25"},
        TagCase{R"({"method":"bearer"})", false, "missing field `token` at line 1 column 19"},
        TagCase{R"(["bearer"])", false,
                "invalid length 0, expected struct variant Auth::Bearer with 1 element at line 1 column 1"},
        TagCase{R"(["none","x"])", false, "invalid length 1, expected unit variant Auth::None at line 1 column 1"},
        TagCase{R"([])", false, "invalid length 0, expected internally tagged enum Auth at line 1 column 1"},
        TagCase{R"({"method":"custom","headers":{"a":1}})", false,
                "invalid type: integer `1`, expected a string at line 1 column 35"},
        TagCase{R"(null)", false, "invalid type: null, expected internally tagged enum Auth at line 1 column 4"}));

// With limit 128, 127 nested arrays parse, and 128 fail at column 128, the 128th '['.
TEST(ReadOptions, NestingLimitCountsTheOutermostValueAsLevelOne) {
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  ReadOptions limit{.nesting_limit = 128};
  EXPECT_TRUE(parse_tree(nested(127), limit).has_value());
  auto r = parse_tree(nested(128), limit);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "recursion limit exceeded at line 1 column 128");
  EXPECT_FALSE(parse_document(nested(128), limit).has_value());
}

// A million levels with no limit must parse both ways, and printing gives back the same text.
TEST(ReadOptions, DeepNestingWithoutLimitDoesNotExhaustTheStack) {
  const int levels = 1'000'000;
  std::string text = std::string(levels, '[') + std::string(levels, ']');
  auto tree = parse_tree(text);
  ASSERT_TRUE(tree.has_value());
  auto doc = tree->root().to_document();
  EXPECT_EQ(dump(doc).size(), text.size());
  auto doc2 = parse_document(text);
  ASSERT_TRUE(doc2.has_value());
  EXPECT_EQ(dump(*doc2), text);
}

// Members print sorted bytewise ("B" < "a" < "b" < "big"), and a repeated "b" keeps its last
// value. 2.50 prints as 2.5, 1e2 stays floating as 100.0, and 18446744073709551615 stays an
// integer while one more becomes a double.
TEST(Document, SortsMembersKeepsLastRepeatAndNumberKinds) {
  auto d =
      parse_document(R"({"b":1,"a":{"d":2.50,"c":1e2},"B":-3,"b":18446744073709551615,"big":18446744073709551616})");
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(dump(*d), R"({"B":-3,"a":{"c":100.0,"d":2.5},"b":18446744073709551615,"big":1.8446744073709552e19})");
  auto one = parse_document("1.0");
  EXPECT_EQ(dump(*one), "1.0");
}

TEST(Document, ErrorsCarryLineAndColumn) {
  struct Case {
    const char* text;
    const char* suffix;
  } cases[] = {
      {"", " at line 1 column 0"},
      {"{} {}", " at line 1 column 4"},
      {"\xEF\xBB\xBF{}", " at line 1 column 1"},
      {"[\n1,\n2 x]", " at line 3 column 3"},
      {"1e400", " at line 1 column 5"},
      {"\"\xFF\"", " at line 1 column 2"},
  };
  for (const auto& c : cases) {
    auto d = parse_document(c.text);
    ASSERT_FALSE(d.has_value()) << c.text;
    EXPECT_EQ(d.error().kind, ReadError::Kind::Syntax);
    EXPECT_TRUE(d.error().text().ends_with(c.suffix)) << c.text << " -> " << d.error().text();
  }
}

// Decoding the root's first element, the value of "v", into nlohmann::json keeps the whole value:
// the output has sorted keys and the last "z".
TEST(Document, AnyValueMemberOfARecordIsCopiedWhole) {
  auto tree = parse_tree(R"({"v":{"z":1,"a":[true,null,"s"],"z":2}})");
  ASSERT_TRUE(tree.has_value());
  nlohmann::json v;
  ASSERT_TRUE(decode(tree->root().element(0), v));
  EXPECT_EQ(dump(v), R"({"a":[true,null,"s"],"z":2})");
}

}  // namespace
}  // namespace vireon::json
