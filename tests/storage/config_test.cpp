/*
 * Tests reading, writing and locating the config file. parse_config is table-tested: it accepts an
 * object with optional auth and tunnel members, or a two-element positional array. Any misfit
 * yields no value, read here as the empty Config. encode_config must give an exact pretty form.
 * save_config and load_config round-trip it under a temporary home set by ScopedHome; the file
 * must be private, and a damaged file reads as empty. The rules data_dir applies to HOME close the
 * file.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <sys/stat.h>

#include "storage/config.hpp"
#include "storage/data_dir.hpp"
#include "tests/storage/test_files.hpp"
#include "tests/support/temp_dir.hpp"

namespace vireon::storage {
namespace {

using testing::mode_of;
using testing::read_text;
using testing::ScopedHome;
using testing::write_text;

// Expected auth for the signed-in rows; its tunnel token is absent.
const AuthConfig kAuth{"j", "e@x", "https://c", std::nullopt};

struct ReadCase {
  const char* label;
  std::string text;
  Config expected;  // the empty Config stands for "does not fit" as well
};

class ConfigReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ConfigReading, Table) {
  // value_or folds a failed parse into the empty Config, so misfit rows share the expectation of
  // the "empty object" row.
  EXPECT_EQ(parse_config(GetParam().text).value_or(Config{}), GetParam().expected) << GetParam().label;
}

// Unknown members are skipped even when nested. Any error anywhere (a repeated key, a missing
// cloud_url, trailing text, a byte-order mark) discards the whole config, valid tunnel part
// included.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigReading,
    ::testing::Values(
        ReadCase{"empty object", "{}", {}}, ReadCase{"both null", R"({"auth":null,"tunnel":null})", {}},
        ReadCase{"empty tunnel", R"({"tunnel": {}})", {std::nullopt, TunnelConfig{}}},
        ReadCase{"signed in", R"({"auth":{"jwt":"j","email":"e@x","cloud_url":"https://c"}})", {kAuth, std::nullopt}},
        ReadCase{"token null",
                 R"({"auth":{"jwt":"j","email":"e@x","cloud_url":"https://c","tunnel_token":null}})",
                 {kAuth, std::nullopt}},
        ReadCase{"token",
                 R"({"auth":{"tunnel_token":"t","cloud_url":"https://c","email":"e@x","jwt":"j"}})",
                 {AuthConfig{"j", "e@x", "https://c", "t"}, std::nullopt}},
        ReadCase{"whitespace around",
                 " \t\r\n{\"tunnel\":{\"last_subdomain\":\"s\"}}\n ",
                 {std::nullopt, TunnelConfig{"s"}}},
        ReadCase{"skipped members",
                 R"({"version":2,"tunnel":{"x":[1,{"y":null}],"last_subdomain":"s"}})",
                 {std::nullopt, TunnelConfig{"s"}}},
        ReadCase{"positional", R"([["j","e@x","https://c",null],["s"]])", {kAuth, TunnelConfig{"s"}}},
        ReadCase{"positional nulls", "[null,null]", {}},
        // Everything below does not fit and reads as the empty Config.
        ReadCase{"no cloud_url (tunnel lost too)",
                 R"({"auth":{"jwt":"j","email":"e"},"tunnel":{"last_subdomain":"s"}})",
                 {}},
        ReadCase{"number as jwt", R"({"auth":{"jwt":1,"email":"e","cloud_url":"c"}})", {}},
        ReadCase{"repeated auth", R"({"auth":null,"auth":null,"tunnel":{"last_subdomain":"s"}})", {}},
        ReadCase{"repeated last_subdomain", R"({"tunnel":{"last_subdomain":"a","last_subdomain":"b"}})", {}},
        ReadCase{"trailing text", R"({"tunnel":{"last_subdomain":"s"}} x)", {}},
        ReadCase{"two values", R"({"tunnel":{}}{})", {}},
        ReadCase{"byte-order mark", "\xEF\xBB\xBF{\"tunnel\":{}}", {}},
        ReadCase{"positional too short", R"([null])", {}}, ReadCase{"positional too long", R"([null,null,null])", {}},
        ReadCase{"wrong tunnel type", R"({"tunnel":"s"})", {}},
        ReadCase{"malformed skipped member", R"({"tunnel":{},"x":[1,]})", {}}, ReadCase{"not an object", "42", {}},
        ReadCase{"empty text", "", {}}));

TEST(ConfigWriting, ExactPrettyForms) {
  // Absent sections are written as null, not omitted, with two-space indents and auth fields in a
  // fixed order. Strings are JSON-escaped, but é stays as is.
  EXPECT_EQ(encode_config({}), "{\n  \"auth\": null,\n  \"tunnel\": null\n}");
  EXPECT_EQ(encode_config({std::nullopt, TunnelConfig{}}),
            "{\n  \"auth\": null,\n  \"tunnel\": {\n    \"last_subdomain\": null\n  }\n}");
  EXPECT_EQ(encode_config({AuthConfig{"j\"1", "é@x", "https://c", "t\n"}, TunnelConfig{"s"}}),
            "{\n  \"auth\": {\n    \"jwt\": \"j\\\"1\",\n    \"email\": \"é@x\",\n    \"cloud_url\": \"https://c\",\n"
            "    \"tunnel_token\": \"t\\n\"\n  },\n  \"tunnel\": {\n    \"last_subdomain\": \"s\"\n  }\n}");
}

// The file lives at HOME/.mcp-vireon/config.json. Saving creates the directory, and the saved text
// is exactly encode_config's output.
TEST(ConfigFile, SaveCreatesTheDirectoryWithMode0600AndLoadReadsItBack) {
  vireon::testing::TempDir home;
  ScopedHome scoped(home.path().string());
  EXPECT_EQ(load_config(), Config{});  // nothing there yet

  Config c{kAuth, TunnelConfig{"sub"}};
  ASSERT_TRUE(save_config(c));
  auto file = home.path() / ".mcp-vireon" / "config.json";
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(read_text(file), encode_config(c));
  // No newline follows the closing brace.
  EXPECT_EQ(read_text(file).back(), '}');
  EXPECT_EQ(load_config(), c);
}

// Saving brings a 0644 file down to 0600 and does not keep the unknown "version" member.
TEST(ConfigFile, SaveNarrowsAWiderFileAndDropsSkippedMembers) {
  vireon::testing::TempDir home;
  ScopedHome scoped(home.path().string());
  auto file = home.path() / ".mcp-vireon" / "config.json";
  std::filesystem::create_directories(file.parent_path());
  write_text(file, R"({"version":2,"tunnel":{}})");
  ::chmod(file.c_str(), 0644);
  auto loaded = load_config();
  EXPECT_EQ(loaded, (Config{std::nullopt, TunnelConfig{}}));
  ASSERT_TRUE(save_config(loaded));
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(read_text(file), "{\n  \"auth\": null,\n  \"tunnel\": {\n    \"last_subdomain\": null\n  }\n}");
}

// A directory in the file's place and truncated JSON both load as the empty Config. Loading never
// rewrites the damaged file.
TEST(ConfigFile, UnreadableOrDamagedFileLoadsEmptyAndIsLeftAlone) {
  vireon::testing::TempDir home;
  ScopedHome scoped(home.path().string());
  auto file = home.path() / ".mcp-vireon" / "config.json";
  std::filesystem::create_directories(file);  // a directory where the file should be
  EXPECT_EQ(load_config(), Config{});
  std::filesystem::remove(file);
  write_text(file, "{\"auth\":");
  EXPECT_EQ(load_config(), Config{});
  EXPECT_EQ(read_text(file), "{\"auth\":");
}

// With HOME pointing at a plain file, the data directory cannot be made under it. The error text
// is the OS message with its errno.
TEST(ConfigFile, SaveFailureIsTheSystemsError) {
  vireon::testing::TempDir tmp;
  write_text(tmp.path() / "plain", "x");
  ScopedHome scoped((tmp.path() / "plain").string());  // the data directory would lie under a file
  auto s = save_config({});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "Not a directory (os error 20)");
}

struct HomeCase {
  std::optional<std::string> home;
  std::optional<std::string> data_dir;  // none: the password database's home is used
};

// HOME gets /.mcp-vireon appended, with a trailing slash dropped and a relative path kept. An
// empty or unset HOME gives whatever data_dir returns with HOME unset, which may be nothing.
TEST(DataDir, HomeRules) {
  const HomeCase cases[] = {
      {"/home/u", "/home/u/.mcp-vireon"}, {"/", "/.mcp-vireon"}, {"/home/u/", "/home/u/.mcp-vireon"},
      {"rel", "rel/.mcp-vireon"},         {"", std::nullopt},    {std::nullopt, std::nullopt},
  };
  // Found once with HOME unset, since it depends on the account database of the machine running
  // the test.
  std::optional<std::string> fallback;
  {
    ScopedHome none(std::nullopt);
    if (auto d = data_dir()) fallback = d->string();
  }
  for (const auto& c : cases) {
    ScopedHome scoped(c.home);
    auto d = data_dir();
    auto want = c.data_dir ? c.data_dir : fallback;
    EXPECT_EQ(d ? std::optional<std::string>(d->string()) : std::nullopt, want) << c.home.value_or("(unset)");
  }
  ScopedHome scoped("/h");
  // Run results and reports are subdirectories of the data directory.
  EXPECT_EQ(run_results_dir()->string(), "/h/.mcp-vireon/run-results");
  EXPECT_EQ(reports_dir()->string(), "/h/.mcp-vireon/reports");
}

}  // namespace
}  // namespace vireon::storage
