/*
 * Checks the run-results routes: filtering and paging of the listing over seeded runs, the refusal
 * of bad query strings before the store is read, and the item routes when the data directory
 * cannot be used.
 */
#include <string>

#include "tests/workspace_routes/route_fixture.hpp"

namespace vireon::workspace_testing {
namespace {

using storage::testing::set_mtime;
using storage::testing::write_text;

class RunResultsRoutes : public RouteFixture {
 protected:
  // Five runs, r5 newest; r4, r3 and r1 of the test t1; r2 is not an object.
  void seed() {
    const char* docs[][2] = {{"r1", R"({"testId":"t1"})"},
                             {"r2", "[1,2]"},
                             {"r3", R"({"testId":"t1"})"},
                             {"r4", R"({"testId":"t1","startedAt":17})"},
                             {"r5", R"({"testId":"t2"})"}};
    // Each file's mtime is set 1000 apart: r1 gets 2000 and r5 gets 6000. The newest-first listing
    // is therefore r5 r4 r3 r2 r1. An ASSERT failure here only leaves seed().
    int t = 1000;
    for (auto& d : docs) {
      ASSERT_EQ(call("PUT", std::string("/api/vireon/run-results/") + d[0], std::string(d[1])).status, 200u);
      set_mtime(data_dir() / "run-results" / (std::string(d[0]) + ".json"), t += 1000);
    }
  }
  std::string ids(const std::string& query) {
    auto res = call("GET", "/api/vireon/run-results" + query);
    EXPECT_EQ(res.status, 200u) << query << " " << res.body;
    std::string out;
    // Collects each id value in answer order, each followed by a space. The 6 skips the six
    // characters of "id":".
    for (std::size_t at = 0; (at = res.body.find(R"("id":")", at)) != std::string::npos;) {
      at += 6;
      out += res.body.substr(at, res.body.find('"', at) - at) + " ";
    }
    return out;
  }
};

// The filter runs before the offset and limit. t1 matches r4 r3 r1, so offset 1 with limit 1 gives
// r3. r2 is listed, but it never matches a test_id. %2B decodes to '+' and "+2" is read as 2. page
// is not a paging parameter here, so limit 1 alone gives r5. An empty test_id matches nothing.
TEST_F(RunResultsRoutes, QueryFiltersThenPages) {
  serve();
  seed();
  struct Case {
    const char* query;
    const char* ids;
  } cases[] = {
      {"", "r5 r4 r3 r2 r1 "},
      {"?test_id=t1&offset=1&limit=1", "r3 "},
      {"?test_id=t1", "r4 r3 r1 "},
      {"?limit=0", ""},
      {"?offset=10", ""},
      {"?limit=%2B2", "r5 r4 "},
      {"?page=3&limit=1", "r5 "},
      {"?test_id=", ""},
      {"?test_id=t%31&limit=+1", nullptr},  // '+' is a blank: refused
  };
  for (const auto& c : cases) {
    if (c.ids == nullptr) {
      EXPECT_EQ(call("GET", std::string("/api/vireon/run-results") + c.query).status, 400u) << c.query;
      continue;
    }
    EXPECT_EQ(ids(c.query), c.ids) << c.query;
  }
  // The single t1 run here is r4. Its startedAt of 17 shows up as started_at and every other field
  // is null.
  auto all = call("GET", "/api/vireon/run-results?test_id=t1&limit=1");
  EXPECT_EQ(
      all.body.substr(all.body.find("\"test_id\"")),
      R"("test_id":"t1","started_at":17,"finished_at":null,"run_type":null,"filter":null,"env":null,)"
      R"("summary":null,"test_name":null,"status":null,"duration_ms":null,"run_group_id":null,"profile_name":null}])");
}

TEST_F(RunResultsRoutes, BadQueriesAreRefusedBeforeTheStoreIsRead) {
  serve();
  std::filesystem::create_directories(data_dir());
  // Before any bad query is tried, the listing is shown to fail with 500. Each case below then
  // getting 400 proves the query is checked first. 18446744073709551616 is 2^64, one past the
  // largest 64-bit unsigned value.
  write_text(data_dir() / "run-results", "");  // the store directory is a file: a listing fails
  EXPECT_EQ(call("GET", "/api/vireon/run-results").status, 500u);
  struct Case {
    const char* query;
    const char* error;
  } cases[] = {
      {"?limit=-1", "Failed to deserialize query string: invalid digit found in string"},
      {"?limit=abc", "Failed to deserialize query string: invalid digit found in string"},
      {"?limit=1&limit=2", "Failed to deserialize query string: duplicate field `limit`"},
      {"?test_id=a&test_id=a", "Failed to deserialize query string: duplicate field `test_id`"},
      {"?offset=18446744073709551616", "Failed to deserialize query string: number too large to fit in target type"},
  };
  for (const auto& c : cases) {
    auto res = call("GET", std::string("/api/vireon/run-results") + c.query);
    EXPECT_EQ(res.status, 400u) << c.query;
    EXPECT_EQ(res.body, c.error) << c.query;
  }
}

TEST_F(RunResultsRoutes, ItemRoutes) {
  make_data_dir_unusable();
  serve();
  // The id is checked before the data directory is touched, so a bad id still gets 400.
  auto bad = call("GET", "/api/vireon/run-results/Bad%20Id");
  EXPECT_EQ(bad.status, 400u);
  EXPECT_EQ(bad.body, R"x({"error":"invalid run id `Bad Id` (must match safe slug, got `bad-id`)"})x");
  auto put = call("PUT", "/api/vireon/run-results/ok", "{}");
  EXPECT_EQ(put.status, 500u);
  EXPECT_EQ(put.body, R"x({"error":"Not a directory (os error 20)"})x");
  // GET of a run that cannot be stored answers with not-found, not with the OS error.
  EXPECT_EQ(call("GET", "/api/vireon/run-results/ok").body, R"({"error":"run-result `ok` not found"})");
  auto del = call("DELETE", "/api/vireon/run-results/ok");  // not "missing": the path cannot exist
  EXPECT_EQ(del.status, 500u);
  EXPECT_EQ(del.body, R"x({"error":"Not a directory (os error 20)"})x");
}

}  // namespace
}  // namespace vireon::workspace_testing
