/*
 * Maps report names to files under the reports directory, checks that a body to be saved has the
 * required members, and turns a stored report into its listing summary. Optional fields are read
 * by JSON pointer, and the summary is written after the shared entry head.
 */
#include "reports_api/report_store.hpp"

#include <fmt/format.h>

#include "storage/data_dir.hpp"
#include "storage/summary.hpp"

namespace vireon::reports_api {

using storage::StoreError;

storage::StoreResult<std::filesystem::path> report_file_path(const std::string& name) {
  // The name is checked first, so a bad name is BadRequest even when there is no data directory.
  if (auto s = storage::check_item_name(name, "report name"); !s) return unexpected(std::move(s).error());
  auto dir = storage::reports_dir();
  if (!dir) return unexpected(storage::internal_error(storage::IoError::no_home()));
  // E.g. name "smoke" gives <reports_dir>/smoke.json.
  return *dir / (name + ".json");
}

storage::StoreStatus check_report_body(const nlohmann::json& body) {
  // Only presence is checked: a null pointer from top_member means the member is absent, and a
  // value of any type passes.
  if (storage::top_member(body, "runId") == nullptr)
    return unexpected(StoreError{StoreError::Kind::BadRequest, "missing `runId` field"});
  if (storage::top_member(body, "steps") == nullptr)
    return unexpected(StoreError{StoreError::Kind::BadRequest, "missing `steps` field"});
  return Ok{};
}

ReportSummary report_summary_from_json(const std::string& name, const storage::JsonFileEntry& entry,
                                       const nlohmann::json& document) {
  using storage::find_pointer;
  ReportSummary s{entry,
                  storage::text_of(find_pointer(document, "/test/name")),
                  storage::text_of(storage::top_member(document, "runId")),
                  storage::unsigned_of(find_pointer(document, "/summary/passed")),
                  storage::unsigned_of(find_pointer(document, "/summary/failed")),
                  storage::unsigned_of(find_pointer(document, "/summary/total")),
                  storage::text_of(storage::top_member(document, "startedAt"))};
  // The entry's name is replaced by the caller's name, so the summary shows the name it was looked
  // up by.
  s.entry.name = name;
  return s;
}

void write_report_summary(json::Writer& w, const ReportSummary& s) {
  w.begin_object();
  storage::write_summary_head(w, "name", s.entry);
  w.member("test_name", s.test_name).member("run_id", s.run_id).member("passed", s.passed);
  w.member("failed", s.failed).member("total", s.total).member("started_at", s.started_at);
  w.end_object();
}

}  // namespace vireon::reports_api
