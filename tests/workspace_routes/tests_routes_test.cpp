/*
 * Drives the tests routes over real HTTP through RouteFixture, checking the files they leave under
 * the data directory as well as the answers. One case runs a full save, read, list and delete
 * cycle. The others cover the slug rule for names, a tests directory given to serve() that
 * replaces data_dir()/tests, framework checks on request bodies, and how an unusable data
 * directory shows up on each route.
 */
#include <string>

#include "tests/workspace_routes/route_fixture.hpp"

namespace vireon::workspace_testing {
namespace {

using storage::testing::read_text;
using storage::testing::set_mtime;
using storage::testing::write_text;

// Adds nothing to RouteFixture; it gives these cases their own suite name.
class TestsRoutes : public RouteFixture {};

TEST_F(TestsRoutes, SaveReadListDelete) {
  serve();
  auto put = call("PUT", "/api/vireon/tests/login-flow",
                  R"({"name":"Login","b":1,"a":{"d":2.50,"c":1e2},"createdAt":"2026-05-01T09:30:00Z"})");
  ASSERT_EQ(put.status, 200u) << put.body;
  auto file = data_dir() / "tests" / "login-flow.json";
  auto text = read_text(file);
  // The stored file is indented by two spaces, with keys sorted at every level and numbers
  // normalised. 1e2 is written as 100.0 and 2.50 as 2.5.
  EXPECT_EQ(text,
            "{\n  \"a\": {\n    \"c\": 100.0,\n    \"d\": 2.5\n  },\n  \"b\": 1,\n"
            "  \"createdAt\": \"2026-05-01T09:30:00Z\",\n  \"name\": \"Login\"\n}");
  // The PUT answer is the file's metadata. The name is the slug from the path, and size is the
  // written file's byte count. The body's "name" becomes display_name and its "createdAt" becomes
  // created_at.
  EXPECT_TRUE(
      put.body.starts_with(R"({"name":"login-flow","size":)" + std::to_string(text.size()) + R"(,"modified_ms":)"))
      << put.body;
  EXPECT_TRUE(put.body.ends_with(R"(,"display_name":"Login","description":null,"created_at":"2026-05-01T09:30:00Z"})"))
      << put.body;
  EXPECT_EQ(put.header("content-type"), "application/json");

  auto get = call("GET", "/api/vireon/tests/login-flow");
  EXPECT_EQ(get.status, 200u);
  // A read returns the same document in compact form, keeping the sorted key order.
  EXPECT_EQ(get.body, R"({"a":{"c":100.0,"d":2.5},"b":1,"createdAt":"2026-05-01T09:30:00Z","name":"Login"})");

  ASSERT_EQ(call("PUT", "/api/vireon/tests/plain", R"("just text")").status, 200u);
  // set_mtime takes seconds while the list reports milliseconds, so 1000 appears as 1000000.
  set_mtime(file, 1000);
  set_mtime(data_dir() / "tests" / "plain.json", 2000);
  write_text(data_dir() / "tests" / "broken.json", "not json");
  set_mtime(data_dir() / "tests" / "broken.json", 1500);
  auto list = call("GET", "/api/vireon/tests");
  EXPECT_EQ(list.status, 200u);
  // The list is newest first: plain (2000), then broken (1500), then login-flow (1000). A file
  // that is not JSON still gets a row with null metadata. plain's size of 11 is the nine letters
  // of just text plus the two quotes.
  EXPECT_EQ(
      list.body,
      R"([{"name":"plain","size":11,"modified_ms":2000000,"display_name":null,"description":null,"created_at":null},)"
      R"({"name":"broken","size":8,"modified_ms":1500000,"display_name":null,"description":null,"created_at":null},)"
      R"({"name":"login-flow","size":)" +
          std::to_string(text.size()) +
          R"(,"modified_ms":1000000,"display_name":"Login","description":null,"created_at":"2026-05-01T09:30:00Z"}])");
  auto broken = call("GET", "/api/vireon/tests/broken");
  // Reading a stored file that does not parse gives 500 with the parser's position.
  EXPECT_EQ(broken.status, 500u);
  EXPECT_TRUE(broken.body.ends_with(R"( at line 1 column 2"})")) << broken.body;

  EXPECT_EQ(call("DELETE", "/api/vireon/tests/login-flow").status, 204u);
  // Deleting a name that no longer exists still answers 204.
  EXPECT_EQ(call("DELETE", "/api/vireon/tests/login-flow").status, 204u);
  auto gone = call("GET", "/api/vireon/tests/login-flow");
  EXPECT_EQ(gone.status, 404u);
  EXPECT_EQ(gone.body, R"({"error":"test `login-flow` not found"})");
  EXPECT_EQ(call("HEAD", "/api/vireon/tests").status, 200u);
}

// A file whose stem is not a slug is listed under that stem, but each route refuses the name.
TEST_F(TestsRoutes, NameRule) {
  serve();
  std::filesystem::create_directories(data_dir() / "tests");
  write_text(data_dir() / "tests" / "My Test.json", "{}");
  auto list = call("GET", "/api/vireon/tests");
  EXPECT_NE(list.body.find(R"("name":"My Test")"), std::string::npos) << list.body;
  struct Case {
    std::string method, target, error;
  } cases[] = {
      {"PUT", "/api/vireon/tests/Login%20Flow",
       "invalid test name `Login Flow` (must match safe slug, got `login-flow`)"},
      {"GET", "/api/vireon/tests/My%20Test", "invalid test name `My Test` (must match safe slug, got `my-test`)"},
      {"DELETE", "/api/vireon/tests/My%20Test", "invalid test name `My Test` (must match safe slug, got `my-test`)"},
      {"GET", "/api/vireon/tests/..", "invalid test name `..` (must match safe slug, got `untitled`)"},
      {"GET", "/api/vireon/tests/..%2Fx", "invalid test name `../x` (must match safe slug, got `x`)"},
      {"GET", "/api/vireon/tests/" + std::string(65, 'a'),
       "invalid test name `" + std::string(65, 'a') + "` (must match safe slug, got `" + std::string(64, 'a') + "`)"},
  };
  for (const auto& c : cases) {
    // Only PUT carries a body, because the other methods are checked without one.
    auto res = call(c.method, c.target, c.method == "PUT" ? std::optional<std::string>("{}") : std::nullopt);
    EXPECT_EQ(res.status, 400u) << c.target;
    EXPECT_EQ(res.body, R"({"error":")" + c.error + R"("})") << c.target;
  }
  // The refused DELETE left the file in place.
  EXPECT_TRUE(std::filesystem::exists(data_dir() / "tests" / "My Test.json"));
}

// With a directory passed to serve(), tests are written straight into it and data_dir() is never
// created.
TEST_F(TestsRoutes, TestsDirOverrideIsTheOnlyPlaceUsed) {
  vireon::testing::TempDir suite;
  serve(suite.path() / "suite");
  ASSERT_EQ(call("PUT", "/api/vireon/tests/login-flow", "{}").status, 200u);
  EXPECT_TRUE(std::filesystem::exists(suite.path() / "suite" / "login-flow.json"));
  EXPECT_FALSE(std::filesystem::exists(data_dir()));
  EXPECT_EQ(call("GET", "/api/vireon/tests").body.find("login-flow") != std::string::npos, true);
}

TEST_F(TestsRoutes, FrameworkRejectsBodiesThatAreNotJson) {
  serve();
  // fetch is called with no headers, so unlike call() the request has no JSON content type. The
  // framework answers 415 before the route runs.
  auto no_type = testing::fetch(server_->port(), "PUT", "/api/vireon/tests/x", {}, std::string("{}"));
  ASSERT_TRUE(no_type);
  EXPECT_EQ(no_type->status, 415u);
  // A malformed JSON body is refused with 400, and neither refusal creates the data directory.
  EXPECT_EQ(call("PUT", "/api/vireon/tests/x", "{").status, 400u);
  EXPECT_FALSE(std::filesystem::exists(data_dir()));
}

TEST_F(TestsRoutes, UnusableDataDirectoryAnswers500WithTheSystemsText) {
  make_data_dir_unusable();
  serve();
  auto put = call("PUT", "/api/vireon/tests/x", "{}");
  EXPECT_EQ(put.status, 500u);
  // The system's error text is passed through unchanged in the 500 body.
  EXPECT_EQ(put.body, R"x({"error":"Not a directory (os error 20)"})x");
  EXPECT_EQ(call("GET", "/api/vireon/tests").body, "[]");  // a directory that cannot be found lists empty
  EXPECT_EQ(call("GET", "/api/vireon/tests/x").status, 404u);
}

}  // namespace
}  // namespace vireon::workspace_testing
