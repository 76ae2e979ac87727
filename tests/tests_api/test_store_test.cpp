/*
 * Checks three test-store helpers. It tests where the tests directory resolves, which test names
 * map to a JSON file path and which are refused with a suggested slug, and how a stored test
 * document of any JSON shape is reduced to a summary record. Each test runs a table of cases
 * through a helper and compares exact strings.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/storage/test_files.hpp"
#include "tests_api/test_store.hpp"

namespace vireon::tests_api {
namespace {

// Builds the summary with a fixed size of 5 and a modified time of 7, then serialises it through
// the JSON writer, so each case is compared as one string.
std::string summary_json(const std::string& name, const nlohmann::json& doc) {
  json::Writer w;
  write_test_summary(w, test_summary_from_json(name, {name, 5, 7}, doc));
  return w.take();
}

TEST(TestStore, Directory) {
  // The home directory is /h for this test, so with no override the directory is
  // /h/.mcp-vireon/tests. A given path, even a relative one, is returned as is.
  storage::testing::ScopedHome home("/h");
  EXPECT_EQ(tests_dir(std::nullopt)->string(), "/h/.mcp-vireon/tests");
  EXPECT_EQ(tests_dir(std::filesystem::path("rel/suite"))->string(), "rel/suite");
}

TEST(TestStore, NameRule) {
  struct Case {
    std::string name;
    const char* error;  // null: accepted
  } cases[] = {
      {"login-flow", nullptr},
      {"Login Flow", "invalid test name `Login Flow` (must match safe slug, got `login-flow`)"},
      {std::string(65, 'a'), nullptr},
      {"..", "invalid test name `..` (must match safe slug, got `untitled`)"},
      {"a/b", "invalid test name `a/b` (must match safe slug, got `ab`)"},
      {"My Test", "invalid test name `My Test` (must match safe slug, got `my-test`)"},
  };
  std::string long_error =
      "invalid test name `" + std::string(65, 'a') + "` (must match safe slug, got `" + std::string(64, 'a') + "`)";
  // The 65-character case starts as accepted only because its message cannot be built in the
  // initializer. Here it gets a rejection whose slug is cut to 64 characters. long_error must
  // outlive the loop, which holds its c_str().
  cases[2].error = long_error.c_str();
  for (const auto& c : cases) {
    // An accepted name maps to /suite/<name>.json. A rejected one yields BadRequest, and the
    // message echoes the name and the slug it would become: `My Test` becomes `my-test`, `a/b`
    // becomes `ab`, and `..` falls back to `untitled`.
    auto p = test_file_path("/suite", c.name);
    if (c.error == nullptr) {
      ASSERT_TRUE(p) << c.name;
      EXPECT_EQ(p->string(), "/suite/" + c.name + ".json");
    } else {
      ASSERT_FALSE(p) << c.name;
      EXPECT_EQ(p.error().kind, storage::StoreError::Kind::BadRequest);
      EXPECT_EQ(p.error().message, c.error);
    }
  }
}

TEST(TestStore, Summaries) {
  struct Case {
    const char* doc;
    const char* summary;
  } cases[] = {
      {R"("just text")",
       R"({"name":"t","size":5,"modified_ms":7,"display_name":null,"description":null,"created_at":null})"},
      {R"({"name":42,"description":"d","createdAt":"2026-05-01T09:30:00Z"})",
       R"({"name":"t","size":5,"modified_ms":7,"display_name":null,"description":"d","created_at":"2026-05-01T09:30:00Z"})"},
      {R"({"name":"Login","description":null,"createdAt":{}})",
       R"({"name":"t","size":5,"modified_ms":7,"display_name":"Login","description":null,"created_at":null})"},
      {"null", R"({"name":"t","size":5,"modified_ms":7,"display_name":null,"description":null,"created_at":null})"},
  };
  // The name, size and time always come from the file entry. display_name, description and
  // created_at are taken only from a string member of an object document, so 42, null and {} all
  // give null, as do a plain string or null document.
  for (const auto& c : cases) EXPECT_EQ(summary_json("t", nlohmann::json::parse(c.doc)), c.summary) << c.doc;
}

}  // namespace
}  // namespace vireon::tests_api
