// Every reader of outside JSON takes the toolkit's rules as they are: nothing but white space after
// the value, and members it does not know skipped whatever well-formed value they hold.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/registration_frames.hpp"
#include "client/tunnel_message.hpp"
#include "cloud/cloud_records.hpp"
#include "json/json.hpp"
#include "profiles/profile.hpp"
#include "storage/config.hpp"

namespace vireon {
namespace {

using namespace std::string_literals;

// What a reader makes of a text, written back in a canonical form; none when it refuses it.
using Reader = std::function<std::optional<std::string>(std::string_view)>;

// Wraps json::read<T> as a Reader: a refused text gives nullopt, and an accepted record is turned
// into a string by canonical, so that two reads can be compared as plain strings.
template <class T, class Canonical>
Reader record_reader(Canonical canonical) {
  return [canonical](std::string_view text) -> std::optional<std::string> {
    auto r = json::read<T>(text);
    if (!r) return std::nullopt;
    return canonical(*r);
  };
}

// One reader under test, with the name it carries in failure messages and a sample text holding
// '@' marks.
struct ReaderCase {
  const char* name;
  Reader read;
  // An accepted text; every '@' marks the start of a member, where another member may stand.
  std::string text;
};

// Builds the table anew on each call. Each entry pairs a reader with a text it accepts once the
// marks are taken out. The relay frame entries write the message back with
// serialize_tunnel_message instead of a hand-made canonical form.
std::vector<ReaderCase> readers() {
  return {
      {"config.json",
       [](std::string_view t) -> std::optional<std::string> {
         auto c = storage::parse_config(t);
         if (!c) return std::nullopt;
         return storage::encode_config(*c);
       },
       R"({@"auth":{@"jwt":"j",@"email":"e","cloud_url":"https://c"},"tunnel":{@"last_subdomain":"s"}})"},
      {"cloud sign-in answer", record_reader<cloud::VerifyAck>([](const cloud::VerifyAck& a) {
         // Joining with '|' lets one string comparison check all three fields at once.
         return a.token + "|" + a.user.id + "|" + a.user.email;
       }),
       R"({@"token":"t",@"user":{@"id":"u","email":"e"}})"},
      {"cloud login answer", record_reader<cloud::LoginAck>([](const cloud::LoginAck& a) { return a.request_id; }),
       R"({@"request_id":"a"})"},
      {"cloud project list", record_reader<std::vector<cloud::Project>>([](const std::vector<cloud::Project>& l) {
         std::string out;
         // Each project ends in ';', so a dropped or extra element changes the string.
         for (const auto& p : l) out += p.id + "," + p.name + "," + p.slug + ";";
         return out;
       }),
       R"([{@"id":"p","name":"n","slug":"s"},{"id":"q",@"name":"m","slug":"t"}])"},
      {"relay request frame",
       [](std::string_view t) -> std::optional<std::string> {
         auto m = relay_client::deserialize_tunnel_message(t);
         if (!m) return std::nullopt;
         return relay_client::serialize_tunnel_message(*m);
       },
       R"({@"kind":"request",@"id":"1","method":"GET","path":"/",@"headers":{"a":"b"},"body":null})"},
      {"relay cancel frame",
       [](std::string_view t) -> std::optional<std::string> {
         auto m = relay_client::deserialize_tunnel_message(t);
         if (!m) return std::nullopt;
         return relay_client::serialize_tunnel_message(*m);
       },
       R"({@"id":"a",@"kind":"cancel"})"},
      {"relay registration answer",
       [](std::string_view t) -> std::optional<std::string> {
         auto a = relay_client::read_register_ack(t);
         if (!a) return std::nullopt;
         return a->subdomain + "|" + a->url;
       },
       R"({@"subdomain":"s",@"url":"https://s.example"})"},
      {"profiles.json", record_reader<profiles::ProfilesFile>(profiles::profiles_file_json),
       R"({@"profiles":[{@"id":"1","name":"n","server_url":"u",@"auth":{@"method":"bearer","token":"t"}}],"active_id":"1"})"},
  };
}

// Removes every '@' to give the plain accepted text; for example {@"request_id":"a"} becomes
// {"request_id":"a"}.
std::string without_marks(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '@') out.push_back(c);
  return out;
}

// Puts an unknown member in front of each marked member. With the value null, {@"request_id":"a"}
// becomes {"zz_unknown":null,"request_id":"a"}. The trailing comma is correct because every '@'
// stands just before a member and never after the last one.
std::string with_member(const std::string& text, const std::string& value) {
  std::string out;
  for (char c : text) {
    if (c == '@') {
      out += R"("zz_unknown":)" + value + ",";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The base read of the plain text is the result every accepted variant must reproduce. Spaces,
// tabs and line ends before and after the value must give that same result.
TEST(Readers, NothingButWhiteSpaceMayFollowTheValue) {
  for (const auto& r : readers()) {
    const std::string text = without_marks(r.text);
    auto base = r.read(text);
    ASSERT_TRUE(base) << r.name;
    EXPECT_EQ(r.read(" \t" + text + "\r\n "), base) << r.name;
    // The ""s literals keep their embedded NUL bytes, which a plain char pointer literal would cut
    // short. Every tail, a lone NUL included, must make the reader refuse the text.
    for (std::string tail : {"\0"s, "\0garbage{{{"s, " \0 "s, "x"s, "{}"s, "\x7f"s}) {
      EXPECT_FALSE(r.read(text + tail)) << r.name << " followed by " << tail;
    }
  }
}

TEST(Readers, UnknownMembersAreSkippedWhateverTheirValue) {
  // Values that a strict number or string type could not hold: doubles out of range, lone
  // surrogate escapes, duplicate keys, and an integer one past the 64-bit unsigned maximum. All
  // are well-formed JSON, so a reader that skips the member must still give the base result.
  const std::string values[] = {
      "1e309",
      "-1e999",
      "1e400",
      "-0.5e-99999",
      R"("\ud800")",
      R"("x\udc00y")",
      R"({"\udbff":[1e400]})",
      R"({"deep":[1,{"a":null}],"deep":true})",
      "[]",
      "null",
      "18446744073709551616",
  };
  for (const auto& r : readers()) {
    auto base = r.read(without_marks(r.text));
    ASSERT_TRUE(base) << r.name;
    for (const auto& v : values) {
      EXPECT_EQ(r.read(with_member(r.text, v)), base) << r.name << " with " << v;
    }
    // Still well-formed JSON only.
    EXPECT_FALSE(r.read(with_member(r.text, "[1,]"))) << r.name;
    EXPECT_FALSE(r.read(with_member(r.text, "\"\xff\""))) << r.name;
  }
}

}  // namespace
}  // namespace vireon
