/*
 * Tests the tunnel message codec. The reader is checked against a table of accepted texts with the
 * messages they must decode to, and a table of texts it must refuse. The writer must produce an
 * exact compact text that reads back to the same message. Accepted forms are an object keyed by
 * "kind" in any member order and a positional array with the kind first. A last test checks that
 * response_chunk_text, which base64-encodes raw bytes itself, matches the general writer.
 */
#include "client/tunnel_message.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/base64.hpp"

namespace {

using namespace vireon::relay_client;

// One accepted input: a label for failure output, the text, and the message it must decode to.
struct Good {
  const char* name;
  std::string text;
  TunnelMessage expected;
};

// Unknown members are skipped whatever their value. An absent body and a null body both mean no
// body. A repeated header key keeps its later value: a:1 then a:3 gives a=3. Status 0 and 65535
// are both accepted. The 126 brackets plus the outer object make 127 levels, the deepest allowed.
const Good kGood[] = {
    {"tag not first", R"({"id":"a","kind":"cancel"})", Cancel{"a"}},
    {"unknown member of any value ignored", R"({"kind":"cancel","id":"a","extra":{"x":[1,{"y":null}]}})", Cancel{"a"}},
    {"blanks around the value", " \t\r\n{\"kind\":\"cancel\",\"id\":\"a\"}\n ", Cancel{"a"}},
    {"request without body", R"({"kind":"request","id":"1","method":"GET","path":"/","headers":{}})",
     TunnelRequest{"1", "GET", "/", {}, std::nullopt}},
    {"request with null body", R"({"kind":"request","id":"1","method":"GET","path":"/","headers":{},"body":null})",
     TunnelRequest{"1", "GET", "/", {}, std::nullopt}},
    {"request with body and headers, later header value wins",
     R"({"body":"aGk=","kind":"request","id":"1","method":"POST","path":"/mcp?x=1","headers":{"a":"1","b":"2","a":"3"}})",
     TunnelRequest{"1", "POST", "/mcp?x=1", {{"a", "3"}, {"b", "2"}}, std::string("aGk=")}},
    {"escapes resolved", R"({"kind":"cancel","id":"q\"\\\u00e9\n"})", Cancel{"q\"\\\xc3\xa9\n"}},
    {"head status bounds", R"({"kind":"response_head","id":"x","status":65535,"headers":{}})",
     ResponseHead{"x", 65535, {}}},
    {"head status zero", R"({"kind":"response_head","id":"x","status":0,"headers":{"k":"v"}})",
     ResponseHead{"x", 0, {{"k", "v"}}}},
    {"chunk", R"({"kind":"response_chunk","id":"7","data":"","last":true})", ResponseChunk{"7", "", true}},
    {"error", R"({"kind":"response_error","id":"7","message":"m"})", ResponseError{"7", "m"}},
    {"positional cancel", R"(["cancel","a"])", Cancel{"a"}},
    {"positional request with null body", R"(["request","1","GET","/",{},null])",
     TunnelRequest{"1", "GET", "/", {}, std::nullopt}},
    {"positional head", R"(["response_head","x",204,{}])", ResponseHead{"x", 204, {}}},
    {"nesting of 127 levels in an ignored member",
     R"({"kind":"cancel","id":"a","deep":)" + std::string(126, '[') + std::string(126, ']') + "}", Cancel{"a"}},
};

// Each case must decode and equal the expected variant; the reader's error text is shown when it
// does not.
TEST(TunnelMessageRead, AcceptsEveryValidForm) {
  for (const auto& c : kGood) {
    auto m = deserialize_tunnel_message(c.text);
    ASSERT_TRUE(m.has_value()) << c.name << ": " << m.error();
    EXPECT_EQ(*m, c.expected) << c.name;
  }
}

struct Bad {
  const char* name;
  std::string text;
};

// A repeated key inside headers is allowed, but a repeated top-level member, kind included, is
// refused. Status must be a plain integer from 0 to 65535, so 200.0 and 2e2 fail although their
// values are in range. A positional array needs exactly its kind's slots, body slot included, and
// 127 brackets make 128 levels, one too many.
const Bad kBad[] = {
    {"kind in another case", R"({"kind":"Cancel","id":"a"})"},
    {"unknown kind", R"({"kind":"ping","id":"a"})"},
    {"kind twice", R"({"kind":"cancel","id":"a","kind":"cancel"})"},
    {"kind not a string", R"({"kind":1,"id":"a"})"},
    {"no kind", R"({"id":"a"})"},
    {"member twice", R"({"kind":"cancel","id":"a","id":"b"})"},
    {"missing id", R"({"kind":"cancel"})"},
    {"request without headers", R"({"kind":"request","id":"1","method":"GET","path":"/"})"},
    {"header value a number", R"({"kind":"request","id":"1","method":"GET","path":"/","headers":{"a":1}})"},
    {"headers null", R"({"kind":"request","id":"1","method":"GET","path":"/","headers":null})"},
    {"headers an array", R"({"kind":"request","id":"1","method":"GET","path":"/","headers":[]})"},
    {"body a number", R"({"kind":"request","id":"1","method":"GET","path":"/","headers":{},"body":5})"},
    {"status with fraction", R"({"kind":"response_head","id":"x","status":200.0,"headers":{}})"},
    {"status with exponent", R"({"kind":"response_head","id":"x","status":2e2,"headers":{}})"},
    {"status negative", R"({"kind":"response_head","id":"x","status":-1,"headers":{}})"},
    {"status too large", R"({"kind":"response_head","id":"x","status":65536,"headers":{}})"},
    {"last not a boolean", R"({"kind":"response_chunk","id":"7","data":"","last":1})"},
    {"id not a string", R"({"kind":"cancel","id":7})"},
    {"two objects", R"({"kind":"cancel","id":"a"}{"kind":"cancel","id":"b"})"},
    {"text after the object", R"({"kind":"cancel","id":"a"} x)"},
    {"positional too short", R"(["cancel"])"},
    {"positional too long", R"(["cancel","a","b"])"},
    {"positional request without body slot", R"(["request","1","GET","/",{}])"},
    {"empty array", R"([])"},
    {"string", R"("cancel")"},
    {"number", "5"},
    {"null", "null"},
    {"true", "true"},
    {"not JSON", "hello"},
    {"empty text", ""},
    {"nesting of 128 levels",
     R"({"kind":"cancel","id":"a","deep":)" + std::string(127, '[') + std::string(127, ']') + "}"},
};

// Only refusal is checked; the error text is not.
TEST(TunnelMessageRead, RefusesEveryBrokenRule) {
  for (const auto& c : kBad) EXPECT_FALSE(deserialize_tunnel_message(c.text).has_value()) << c.name;
}

struct Written {
  const char* name;
  TunnelMessage message;
  std::string text;
};

const Written kWritten[] = {
    {"closing chunk", ResponseChunk{"7", "", true}, R"({"kind":"response_chunk","id":"7","data":"","last":true})"},
    {"head without fields", ResponseHead{"x", 204, {}},
     R"({"kind":"response_head","id":"x","status":204,"headers":{}})"},
    {"head with a field", ResponseHead{"x", 200, {{"content-type", "text/plain"}}},
     R"({"kind":"response_head","id":"x","status":200,"headers":{"content-type":"text/plain"}})"},
    {"quote in id", ResponseError{"a\"b", "m"}, R"({"kind":"response_error","id":"a\"b","message":"m"})"},
    {"control characters and non-ASCII", ResponseError{"1", std::string("\\\b\f\n\r\t\x01\x1f\xc3\xa9", 10)},
     "{\"kind\":\"response_error\",\"id\":\"1\",\"message\":\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\xc3\xa9\"}"},
    {"request with absent body", TunnelRequest{"1", "GET", "/", {}, std::nullopt},
     R"({"kind":"request","id":"1","method":"GET","path":"/","headers":{},"body":null})"},
    {"request with body", TunnelRequest{"1", "POST", "/p", {{"a", "b"}}, std::string("aGk=")},
     R"({"kind":"request","id":"1","method":"POST","path":"/p","headers":{"a":"b"},"body":"aGk="})"},
    {"cancel", Cancel{"z"}, R"({"kind":"cancel","id":"z"})"},
};

// Reading each exact text back must give the original message, so writer and reader agree on every
// listed form.
TEST(TunnelMessageWrite, WritesTheExactCompactForm) {
  for (const auto& c : kWritten) {
    EXPECT_EQ(serialize_tunnel_message(c.message), c.text) << c.name;
    auto back = deserialize_tunnel_message(c.text);
    ASSERT_TRUE(back.has_value()) << c.name;
    EXPECT_EQ(*back, c.message) << c.name;
  }
}

// The piece writer the dispatch uses gives the general writer's text for every id and length.
TEST(TunnelMessageWrite, AnswerPieceTextIsTheGeneralForm) {
  // all holds every byte value once; big repeats it and is cut to 65536 bytes. With "a", "ab" and
  // "abc", the base64 lengths end with two, one and no padding characters.
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  std::string big;
  while (big.size() < 65'536) big += all;
  big.resize(65'536);
  // The ids cover empty, a quote with a backslash, a control byte and a non-ASCII pair, so the
  // piece writer must escape exactly as the general writer does.
  const std::string ids[] = {"1", "", "a\"b\\", std::string("\x01\xc3\xa9", 3)};
  const std::string bodies[] = {"", "a", "ab", "abc", all, big};
  for (const auto& id : ids) {
    for (const auto& bytes : bodies) {
      const std::string text = response_chunk_text(id, bytes);
      // The reference is a ResponseChunk with last false and data already in base64, so
      // response_chunk_text must do the encoding itself and mark the piece as not last.
      EXPECT_EQ(text, serialize_tunnel_message(ResponseChunk{id, vireon::base64_encode(bytes), false})) << bytes.size();
      auto back = deserialize_tunnel_message(text);
      ASSERT_TRUE(back.has_value()) << bytes.size();
      const auto* chunk = std::get_if<ResponseChunk>(&*back);
      ASSERT_NE(chunk, nullptr);
      EXPECT_EQ(chunk->id, id);
      // Decoding the data gives back the original bytes exactly, for every byte value and length.
      EXPECT_EQ(vireon::base64_decode(chunk->data), std::optional<std::string>(bytes));
    }
  }
}

}  // namespace
