/*
 * Tests the run-results API. The summary writer must copy typed fields from a run-result document
 * into snake_case members. Run ids must pass the path rule. The list query is decoded into
 * optional limit, offset and test_id, with status 400 and a fixed message prefix on bad input.
 * select_run_results filters by test id before applying offset and limit.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_results_api/run_result_store.hpp"
#include "run_results_api/run_results_query.hpp"
#include "tests/storage/test_files.hpp"

namespace vireon::run_results_api {
namespace {

// Builds the summary for an entry named r, with size 1 and modified time 2 ms, from the given
// document and returns the written JSON.
std::string summary_json(const char* doc) {
  json::Writer w;
  write_run_result_summary(w, run_result_summary_from_json("r", {"r", 1, 2}, nlohmann::json::parse(doc)));
  return w.take();
}

TEST(RunResultStore, Summaries) {
  // These are all the fields after the head, in writing order, each null, closing the object.
  const std::string nulls =
      R"("test_id":null,"started_at":null,"finished_at":null,"run_type":null,"filter":null,"env":null,"summary":null,)"
      R"("test_name":null,"status":null,"duration_ms":null,"run_group_id":null,"profile_name":null})";
  const std::string head = R"({"id":"r","size":1,"modified_ms":2,)";
  EXPECT_EQ(summary_json("[1,2]"), head + nulls);
  EXPECT_EQ(summary_json(R"({"env":null})"), head + nulls);
  // Mistyped values are dropped: startedAt 17.0 is a float, finishedAt -1 is negative and
  // durationMs "17" is a string.
  EXPECT_EQ(summary_json(R"({"startedAt":17.0,"finishedAt":-1,"durationMs":"17"})"), head + nulls);
  // With the right types, every field is copied and the extra member is dropped. filter and
  // summary accept any JSON; filter's keys come out sorted and 1.0 keeps its decimal form.
  EXPECT_EQ(summary_json(R"({"testId":"t1","startedAt":17,"finishedAt":18446744073709551615,"runType":"all",)"
                         R"("filter":{"z":1,"a":[1.0]},"env":"e","summary":3,"testName":"T","status":"passed",)"
                         R"("durationMs":0,"runGroupId":"g","profileName":"p","extra":1})"),
            head + R"("test_id":"t1","started_at":17,"finished_at":18446744073709551615,"run_type":"all",)"
                   R"("filter":{"a":[1.0],"z":1},"env":"e","summary":3,"test_name":"T","status":"passed",)"
                   R"("duration_ms":0,"run_group_id":"g","profile_name":"p"})");
}

TEST(RunResultStore, PathRuleComesBeforeTheDataDirectory) {
  storage::testing::ScopedHome home("/h");
  EXPECT_EQ(run_result_file_path("ok")->string(), "/h/.mcp-vireon/run-results/ok.json");
  auto bad = run_result_file_path("Bad Id");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, storage::StoreError::Kind::BadRequest);
  // A bad id is a BadRequest whose message names the slug it would have become.
  EXPECT_EQ(bad.error().message, "invalid run id `Bad Id` (must match safe slug, got `bad-id`)");
}

struct QueryCase {
  const char* raw;
  const char* error;  // null: accepted
  std::optional<std::uint64_t> limit, offset;
  std::optional<std::string> test_id;
};

TEST(RunResultsQuery, Decoding) {
  // %2B decodes to a plus that is accepted as a sign, while a literal + becomes a blank and fails
  // as a digit. + and %20 in test_id both become spaces. Unknown keys such as page are ignored
  // even when repeated, but a known key given twice is refused even with the same value. An empty
  // test_id stays an empty string, while an empty limit is an error.
  const QueryCase cases[] = {
      {"", nullptr, {}, {}, {}},
      {"limit=2&offset=1&test_id=t1", nullptr, 2, 1, "t1"},
      {"limit=%2B2", nullptr, 2, {}, {}},
      {"limit=18446744073709551615", nullptr, UINT64_MAX, {}, {}},
      {"test_id=a+b%20c&page=3", nullptr, {}, {}, "a b c"},
      {"test_id=", nullptr, {}, {}, ""},
      {"page=1&page=2", nullptr, {}, {}, {}},
      {"limit=-1", "invalid digit found in string", {}, {}, {}},
      {"limit=abc", "invalid digit found in string", {}, {}, {}},
      {"limit=+2", "invalid digit found in string", {}, {}, {}},  // '+' is a blank here
      {"limit=", "cannot parse integer from empty string", {}, {}, {}},
      {"offset=18446744073709551616", "number too large to fit in target type", {}, {}, {}},
      {"limit=1&limit=2", "duplicate field `limit`", {}, {}, {}},
      {"test_id=a&test_id=a", "duplicate field `test_id`", {}, {}, {}},
  };
  for (const auto& c : cases) {
    auto q = decode_run_results_query(http::Query::parse(c.raw));
    if (c.error != nullptr) {
      ASSERT_FALSE(q) << c.raw;
      EXPECT_EQ(q.error().status, 400) << c.raw;
      EXPECT_EQ(q.error().body, std::string("Failed to deserialize query string: ") + c.error) << c.raw;
      continue;
    }
    ASSERT_TRUE(q) << c.raw << ": " << q.error().body;
    EXPECT_EQ(q->limit, c.limit) << c.raw;
    EXPECT_EQ(q->offset, c.offset) << c.raw;
    EXPECT_EQ(q->test_id, c.test_id) << c.raw;
  }
}

TEST(RunResultsQuery, FilterBeforePaging) {
  // Newest first: r5 .. r1; r4, r3 and r1 belong to t1; r2 has no testId.
  std::vector<RunResultSummary> all;
  for (auto [id, test] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"r5", "t2"}, {"r4", "t1"}, {"r3", "t1"}, {"r2", std::nullopt}, {"r1", "t1"}}) {
    RunResultSummary s;
    s.entry.name = id;
    s.test_id = test;
    all.push_back(s);
  }
  // Joins the ids of the selected summaries, each followed by a space, in the order returned.
  auto ids = [&](const RunResultsQuery& q) {
    std::string out;
    for (const auto& s : select_run_results(all, q)) out += s.entry.name + " ";
    return out;
  };
  // Filtering by t1 leaves r4 r3 r1; offset 1 skips r4 and limit 1 keeps r3, which shows the
  // filter runs before paging.
  EXPECT_EQ(ids({1, 1, "t1"}), "r3 ");
  EXPECT_EQ(ids({}), "r5 r4 r3 r2 r1 ");
  // A zero limit or an offset past the end gives nothing, and a limit of two without a filter
  // keeps the newest two.
  EXPECT_EQ(ids({0, {}, {}}), "");
  EXPECT_EQ(ids({{}, 10, {}}), "");
  EXPECT_EQ(ids({2, {}, {}}), "r5 r4 ");
  // An empty test_id matches no entry, not even r2, which has no testId.
  EXPECT_EQ(ids({{}, {}, ""}), "");
}

}  // namespace
}  // namespace vireon::run_results_api
