/*
 * Tests reading and writing the profiles file, and the helpers that fill in a default profile and
 * make profile ids. A parameterized table reads JSON text into ProfilesFile with json::read and,
 * when reading succeeds, compares the compact rewrite. This shows which inputs are accepted, what
 * is dropped or reordered, and which inputs are refused. Further tests fix the indented file
 * layout, the rules of ensure_default_profile, and the shape and order of new ids.
 */
#include <gtest/gtest.h>

#include <string>

#include "json/decode.hpp"
#include "profiles/profile.hpp"
#include "profiles/profile_store.hpp"

namespace vireon::profiles {
namespace {

constexpr std::string_view kDemo = "https://demo.example/mcp";

struct ReadCase {
  const char* label;
  const char* text;
  bool ok;
  const char* rewritten;  // compact form of what was read (when ok)
};

class ProfilesReader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfilesReader, Table) {
  // On failure the label and the reader's error text are printed, so a case that was wrongly
  // refused can be identified.
  auto r = json::read<ProfilesFile>(GetParam().text);
  ASSERT_EQ(r.has_value(), GetParam().ok) << GetParam().label << ": " << (r ? "" : r.error().text());
  if (r) {
    // In every rewrite the members come in a fixed order, active_id is written even when null, and
    // auth is left out when absent.
    EXPECT_EQ(profiles_file_json(*r), GetParam().rewritten) << GetParam().label;
  }
}

// Accepted: missing profiles read as empty, unknown members are ignored even when repeated, a null
// auth equals an absent one, extra auth members are dropped, custom headers come out in byte order
// with the last repeat winning, and the positional array form is read in field order. Refused:
// null profiles, a missing or non-string server_url, a tag in another case, bearer without a
// token, non-text header values, a repeated known member, trailing text and a short positional
// array.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfilesReader,
    ::testing::Values(
        ReadCase{"empty object", "{}", true, R"({"profiles":[],"active_id":null})"},
        ReadCase{"profiles empty, active kept", R"({"profiles":[],"active_id":"x"})", true,
                 R"({"profiles":[],"active_id":"x"})"},
        ReadCase{"no auth", R"({"profiles":[{"id":"1","name":"n","server_url":""}],"other":1})", true,
                 R"({"profiles":[{"id":"1","name":"n","server_url":""}],"active_id":null})"},
        ReadCase{"auth null is absent", R"({"profiles":[{"id":"1","name":"n","server_url":"u","auth":null}]})", true,
                 R"({"profiles":[{"id":"1","name":"n","server_url":"u"}],"active_id":null})"},
        ReadCase{"none is kept", R"({"profiles":[{"id":"1","name":"n","server_url":"u","auth":{"method":"none"}}]})",
                 true,
                 R"({"profiles":[{"id":"1","name":"n","server_url":"u","auth":{"method":"none"}}],"active_id":null})"},
        ReadCase{"oauth drops extras",
                 R"({"profiles":[{"id":"1","name":"n","server_url":"u","auth":{"x":[1],"method":"oauth"}}]})", true,
                 R"({"profiles":[{"id":"1","name":"n","server_url":"u","auth":{"method":"oauth"}}],"active_id":null})"},
        ReadCase{
            "token before method",
            R"({"profiles":[{"id":"1","name":"n","server_url":"u","auth":{"token":"t","method":"bearer"}}]})", true,
            R"({"profiles":[{"id":"1","name":"n","server_url":"u","auth":{"method":"bearer","token":"t"}}],"active_id":null})"},
        ReadCase{
            "custom headers byte order, last repeat",
            R"({"profiles":[{"id":"1","name":"n","server_url":"u","auth":{"method":"custom","headers":{"b":"1","Z":"2","a":"3","b":"4"}}}]})",
            true,
            R"({"profiles":[{"id":"1","name":"n","server_url":"u","auth":{"method":"custom","headers":{"Z":"2","a":"3","b":"4"}}}],"active_id":null})"},
        ReadCase{
            "positional forms", R"([[["1","n","u",["bearer","t"]],["2","m","v",null]],"2"])", true,
            R"({"profiles":[{"id":"1","name":"n","server_url":"u","auth":{"method":"bearer","token":"t"}},{"id":"2","name":"m","server_url":"v"}],"active_id":"2"})"},
        ReadCase{"unknown members may repeat", R"({"x":1,"x":2})", true, R"({"profiles":[],"active_id":null})"},
        // Unreadable documents.
        ReadCase{"profiles null", R"({"profiles":null})", false, ""},
        ReadCase{"no server_url", R"({"profiles":[{"id":"1","name":"n"}]})", false, ""},
        ReadCase{"number server_url", R"({"profiles":[{"id":"1","name":"n","server_url":5}]})", false, ""},
        ReadCase{"capital tag",
                 R"({"profiles":[{"id":"1","name":"n","server_url":"","auth":{"method":"Bearer","token":"t"}}]})",
                 false, ""},
        ReadCase{"bearer without token",
                 R"({"profiles":[{"id":"1","name":"n","server_url":"","auth":{"method":"bearer"}}]})", false, ""},
        ReadCase{"custom header not text",
                 R"({"profiles":[{"id":"1","name":"n","server_url":"","auth":{"method":"custom","headers":{"a":1}}}]})",
                 false, ""},
        ReadCase{"repeated id", R"({"profiles":[{"id":"1","id":"2","name":"n","server_url":""}]})", false, ""},
        ReadCase{"repeated active_id", R"({"active_id":null,"active_id":null})", false, ""},
        ReadCase{"repeated method",
                 R"({"profiles":[{"id":"1","name":"n","server_url":"","auth":{"method":"none","method":"none"}}]})",
                 false, ""},
        ReadCase{"trailing text", "{} x", false, ""}, ReadCase{"malformed", R"({"profiles":[)", false, ""},
        ReadCase{"positional short", R"([[]])", false, ""}));

TEST(ProfilesWriter, PrettyFileForm) {
  ProfilesFile f;
  // Headers are given as b then A, but the expected text puts A first because uppercase sorts
  // before lowercase in byte order.
  f.profiles.push_back({"p_1", "a\"b", "https://x", AuthCustom{{{"b", "2"}, {"A", "1"}}}});
  // The non-ASCII name is written as raw bytes rather than escaped, and a profile without auth
  // gets no auth member.
  f.profiles.push_back({"p_2", "é", "", std::nullopt});
  // An empty header map is still written out, as {}.
  f.profiles.push_back({"p_3", "c", "", AuthCustom{}});
  EXPECT_EQ(profiles_file_pretty(f),
            "{\n  \"profiles\": [\n    {\n      \"id\": \"p_1\",\n      \"name\": \"a\\\"b\",\n"
            "      \"server_url\": \"https://x\",\n      \"auth\": {\n        \"method\": \"custom\",\n"
            "        \"headers\": {\n          \"A\": \"1\",\n          \"b\": \"2\"\n        }\n      }\n    },\n"
            "    {\n      \"id\": \"p_2\",\n      \"name\": \"é\",\n      \"server_url\": \"\"\n    },\n"
            "    {\n      \"id\": \"p_3\",\n      \"name\": \"c\",\n      \"server_url\": \"\",\n"
            "      \"auth\": {\n        \"method\": \"custom\",\n        \"headers\": {}\n      }\n    }\n  ],\n"
            "  \"active_id\": null\n}");
  // An empty file keeps the same layout, with [] for the profiles.
  EXPECT_EQ(profiles_file_pretty({}), "{\n  \"profiles\": [],\n  \"active_id\": null\n}");
}

// One row holds the store given, the expected names and URLs in order, and the expected active id.
struct EnsureCase {
  const char* label;
  ProfilesFile in;
  // Expected outcome, with "NEW" standing for the id made for a seeded profile.
  std::vector<std::pair<std::string, std::string>> names_urls;
  std::optional<std::string> active;
};

TEST(EnsureDefaultProfile, Table) {
  const std::string demo(kDemo);
  // An empty store gets one default profile with the demo URL, and it becomes active in place of
  // any stale id. A non-empty store gets an active id only when it has none, and a dangling id is
  // kept. The demo URL goes only to the first profile named exactly default whose URL is empty.
  const EnsureCase cases[] = {
      {"empty store", {}, {{"default", demo}}, "NEW"},
      {"empty store replaces active", {{}, "gone"}, {{"default", demo}}, "NEW"},
      {"first profile becomes active", {{{"a", "x", "u", {}}, {"b", "y", "", {}}}, {}}, {{"x", "u"}, {"y", ""}}, "a"},
      {"dangling active stays", {{{"a", "x", "u", {}}}, "zzz"}, {{"x", "u"}}, "zzz"},
      {"only the first default gets the demo URL",
       {{{"a", "default", "", {}}, {"b", "default", "", {}}}, "b"},
       {{"default", demo}, {"default", ""}},
       "b"},
      {"default with URL is left",
       {{{"a", "default", "u", {}}, {"b", "default", "", {}}}, "a"},
       {{"default", "u"}, {"default", demo}},
       "a"},
      {"case and spaces differ",
       {{{"a", "Default", "", {}}, {"b", " default", "", {}}}, "a"},
       {{"Default", ""}, {" default", ""}},
       "a"},
  };
  for (const auto& c : cases) {
    auto out = ensure_default_profile(c.in, kDemo);
    ASSERT_EQ(out.profiles.size(), c.names_urls.size()) << c.label;
    for (std::size_t i = 0; i < out.profiles.size(); ++i) {
      EXPECT_EQ(out.profiles[i].name, c.names_urls[i].first) << c.label;
      EXPECT_EQ(out.profiles[i].server_url, c.names_urls[i].second) << c.label;
      // No profile in the inputs has auth, and none gains it.
      EXPECT_FALSE(out.profiles[i].auth.has_value()) << c.label;
    }
    // The made id cannot be known ahead, so it is checked by its prefix and by being the active
    // id.
    if (c.active == "NEW") {
      EXPECT_TRUE(out.profiles[0].id.starts_with("p_")) << c.label;
      EXPECT_EQ(out.active_id, out.profiles[0].id) << c.label;
    } else {
      EXPECT_EQ(out.active_id, c.active) << c.label;
    }
  }
}

TEST(NewProfileId, NanosecondsAndStrictlyIncreasing) {
  using namespace std::chrono;
  // Times before 1970 give 0, and one second plus seven nanoseconds gives 1000000007, so the
  // number counts nanoseconds.
  EXPECT_EQ(json::decimal(profile_id_number(-seconds(5))), "0");
  EXPECT_EQ(json::decimal(profile_id_number(seconds(1) + nanoseconds(7))), "1000000007");
  auto a = new_profile_id();
  auto b = new_profile_id();
  ASSERT_TRUE(a.starts_with("p_"));
  EXPECT_GT(a.size(), 20u);  // nanoseconds since 1970 have 19 digits
  // Ids order as decimal numbers: a longer id is larger, and ids of equal length compare as text,
  // so b must come after a.
  EXPECT_TRUE(b.size() > a.size() || (b.size() == a.size() && b > a)) << a << " " << b;
  // Everything after the p_ prefix is digits.
  EXPECT_EQ(a.find_first_not_of("0123456789", 2), std::string::npos);
}

}  // namespace
}  // namespace vireon::profiles
