/*
 * Checks the report routes: the order in which a save is validated, the summary the save answers
 * with, listings that include files placed by hand, and the lack of any DELETE route.
 */
#include <string>

#include "tests/workspace_routes/route_fixture.hpp"

namespace vireon::workspace_testing {
namespace {

using storage::testing::write_text;

class ReportsRoutes : public RouteFixture {};

// The body checks run before the name check, so Bad%20Name with no runId gets the runId error. The
// name error quotes the decoded name and its slug. A non-object body such as [1] counts as missing
// runId. A total of 3.0 is not an integer, so the summary shows null.
TEST_F(ReportsRoutes, SaveChecksComeInOrder) {
  serve();
  struct Case {
    const char* target;
    const char* body;
    unsigned status;
    const char* answer_tail;  // the end of the answer
  } cases[] = {
      {"/api/vireon/reports/Bad%20Name", R"({"steps":[]})", 400, R"({"error":"missing `runId` field"})"},
      {"/api/vireon/reports/weekly", "[1]", 400, R"({"error":"missing `runId` field"})"},
      {"/api/vireon/reports/weekly", R"({"runId":"r"})", 400, R"({"error":"missing `steps` field"})"},
      {"/api/vireon/reports/Bad%20Name", R"({"runId":"r","steps":[]})", 400,
       R"x({"error":"invalid report name `Bad Name` (must match safe slug, got `bad-name`)"})x"},
      {"/api/vireon/reports/weekly", R"({"runId":null,"steps":[],"summary":{"passed":3,"failed":0,"total":3.0}})", 200,
       R"("test_name":null,"run_id":null,"passed":3,"failed":0,"total":null,"started_at":null})"},
  };
  for (const auto& c : cases) {
    auto res = call("PUT", c.target, std::string(c.body));
    EXPECT_EQ(res.status, c.status) << c.body;
    // Only the end of each answer is compared.
    EXPECT_TRUE(res.body.ends_with(c.answer_tail)) << res.body;
  }
  // The stored document comes back with its summary members in a different order, and 3.0 stays
  // 3.0.
  EXPECT_EQ(call("GET", "/api/vireon/reports/weekly").body,
            R"({"runId":null,"steps":[],"summary":{"failed":0,"passed":3,"total":3.0}})");
}

TEST_F(ReportsRoutes, ListingTakesHandPlacedFilesAndThereIsNoDelete) {
  serve();
  std::filesystem::create_directories(data_dir() / "reports");
  // A file written straight into the reports directory is listed too. test.name and startedAt fill
  // test_name and started_at, and every other summary field is null.
  write_text(data_dir() / "reports" / "hand.json", R"({"test":{"name":"Login"},"startedAt":"2026-05-01T09:30:00Z"})");
  auto list = call("GET", "/api/vireon/reports");
  EXPECT_EQ(list.status, 200u);
  EXPECT_TRUE(list.body.ends_with(
      R"(,"test_name":"Login","run_id":null,"passed":null,"failed":null,"total":null,"started_at":"2026-05-01T09:30:00Z"}])"))
      << list.body;
  // DELETE gets 405 with the allowed methods and leaves the file in place.
  auto del = call("DELETE", "/api/vireon/reports/hand");
  EXPECT_EQ(del.status, 405u);
  EXPECT_EQ(del.header("allow"), "GET,HEAD,PUT");
  EXPECT_TRUE(std::filesystem::exists(data_dir() / "reports" / "hand.json"));
  EXPECT_EQ(call("GET", "/api/vireon/reports/none").body, R"({"error":"report `none` not found"})");
}

}  // namespace
}  // namespace vireon::workspace_testing
