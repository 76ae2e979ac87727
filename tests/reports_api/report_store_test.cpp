/*
 * Checks three parts of the report store. check_report_body requires runId and steps members and
 * reports either one's absence as a BadRequest with a fixed message. report_file_path maps a name
 * into the reports folder under the home directory, or refuses a name that is not already a safe
 * slug. The summary writer emits the entry's name, size and modified time, then fields from the
 * document, each kept only when it has the expected type.
 */
#include <gtest/gtest.h>

#include <string>

#include "reports_api/report_store.hpp"
#include "tests/storage/test_files.hpp"

namespace vireon::reports_api {
namespace {

TEST(ReportStore, BodyChecks) {
  struct Case {
    const char* body;
    const char* error;  // null: accepted
  } cases[] = {
      {R"({"runId":null,"steps":[]})", nullptr},    {R"([1])", "missing `runId` field"},
      {R"({"steps":[]})", "missing `runId` field"}, {R"({"runId":"r"})", "missing `steps` field"},
      {R"("x")", "missing `runId` field"},
  };
  for (const auto& c : cases) {
    auto s = check_report_body(nlohmann::json::parse(c.body));
    if (c.error == nullptr) {
      EXPECT_TRUE(s) << c.body;
    } else {
      ASSERT_FALSE(s) << c.body;
      EXPECT_EQ(s.error().kind, storage::StoreError::Kind::BadRequest);
      EXPECT_EQ(s.error().message, c.error);
    }
  }
}

TEST(ReportStore, PathRule) {
  // ScopedHome sets the home directory to /h, so the expected path is fixed.
  storage::testing::ScopedHome home("/h");
  EXPECT_EQ(report_file_path("weekly")->string(), "/h/.mcp-vireon/reports/weekly.json");
  auto bad = report_file_path("Bad Name");
  ASSERT_FALSE(bad);
  // The message shows the slug the name would become, lower-cased with the blank turned into a
  // dash; the name is refused because it differs from that slug.
  EXPECT_EQ(bad.error().message, "invalid report name `Bad Name` (must match safe slug, got `bad-name`)");
}

TEST(ReportStore, Summaries) {
  struct Case {
    const char* doc;
    const char* tail;  // the members after the head
  } cases[] = {
      {R"({"runId":null,"steps":[]})",
       R"("test_name":null,"run_id":null,"passed":null,"failed":null,"total":null,"started_at":null)"},
      {R"({"test":{"name":"Login"},"runId":"r1","summary":{"passed":3,"failed":0,"total":3.0},"startedAt":"2026-05-01T09:30:00Z"})",
       R"("test_name":"Login","run_id":"r1","passed":3,"failed":0,"total":null,"started_at":"2026-05-01T09:30:00Z")"},
      {R"({"test":"Login","summary":[3],"startedAt":17})",
       R"("test_name":null,"run_id":null,"passed":null,"failed":null,"total":null,"started_at":null)"},
      {R"({"summary":{"passed":-1,"failed":"2","total":18446744073709551615}})",
       R"("test_name":null,"run_id":null,"passed":null,"failed":null,"total":18446744073709551615,"started_at":null)"},
      {R"([{"test":{"name":"x"}}])",
       R"("test_name":null,"run_id":null,"passed":null,"failed":null,"total":null,"started_at":null)"},
  };
  // A field survives only with its expected type: total 3.0, passed -1, failed "2", a string test
  // and a numeric startedAt all become null, while the largest unsigned 64-bit total is kept. An
  // array document gives all nulls.
  for (const auto& c : cases) {
    json::Writer w;
    write_report_summary(w, report_summary_from_json("r", {"r", 1, 2}, nlohmann::json::parse(c.doc)));
    EXPECT_EQ(w.str(), std::string(R"({"name":"r","size":1,"modified_ms":2,)") + c.tail + "}") << c.doc;
  }
}

}  // namespace
}  // namespace vireon::reports_api
