#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "json/json.hpp"

namespace vireon::json {
namespace {

TEST(WriteString, Escaping) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"Ünï €", "\"Ünï €\""},
      {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"/", "\"/\""},
  };
  for (const auto& c : cases) {
    std::string out;
    append_string(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

TEST(WriteRecord, PrettyFormMatchesTheConfigFile) {
  Writer w(Style::Pretty);
  w.begin_object().member("auth", nullptr).key("tunnel").begin_object();
  w.member("last_subdomain", std::optional<std::string>{}).end_object().end_object();
  EXPECT_EQ(w.str(), "{\n  \"auth\": null,\n  \"tunnel\": {\n    \"last_subdomain\": null\n  }\n}");
}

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
  } reals[] = {{1.0, "1.0"}, {100.0, "100.0"}, {2.5, "2.5"}, {-0.0, "-0.0"}, {0.1, "0.1"}, {1e300, "1e+300"}};
  for (const auto& c : reals) {
    Writer w;
    w.real(c.v);
    EXPECT_EQ(w.str(), c.out);
  }
  Writer w;
  w.begin_array().integer(-5).integer(std::uint64_t{18446744073709551615ull});
  w.unsigned_integer(static_cast<Uint128>(18446744073709551615ull) * 10).real(std::nan("")).end_array();
  EXPECT_EQ(w.str(), "[-5,18446744073709551615,184467440737095516150,null]");
}

TEST(WriteDocument, PrettyNestedWithSortedMembers) {
  auto doc = nlohmann::json::parse(R"({"b":1,"a":{"d":2.5,"c":[1,{}]},"e":[]})");
  EXPECT_EQ(dump(doc, Style::Pretty),
            "{\n  \"a\": {\n    \"c\": [\n      1,\n      {}\n    ],\n    \"d\": 2.5\n  },\n  \"b\": 1,\n  \"e\": []\n}");
  EXPECT_EQ(dump(nlohmann::json::object(), Style::Pretty), "{}");
  EXPECT_EQ(dump(nlohmann::json("s"), Style::Pretty), "\"s\"");
}

}  // namespace
}  // namespace vireon::json
