/*
 * Maps run ids to files under the run-results directory, builds the summary of a stored run and
 * writes it as a JSON object. Scalar members are read as optional text or unsigned numbers.
 * filter, env and summary are moved out of the document whole, which is why the document is taken
 * by value.
 */
#include "run_results_api/run_result_store.hpp"

#include <fmt/format.h>

#include "storage/data_dir.hpp"
#include "storage/summary.hpp"

namespace vireon::run_results_api {

storage::StoreResult<std::filesystem::path> run_result_file_path(const std::string& id) {
  // The id is checked before the data directory is looked up, so a bad id is BadRequest even
  // without a home directory.
  if (auto s = storage::check_item_name(id, "run id"); !s) return unexpected(std::move(s).error());
  auto dir = storage::run_results_dir();
  if (!dir) return unexpected(storage::internal_error(storage::IoError::no_home()));
  return *dir / (id + ".json");
}

RunResultSummary run_result_summary_from_json(const std::string& id, const storage::JsonFileEntry& entry,
                                              nlohmann::json document) {
  using storage::text_of;
  using storage::top_member;
  using storage::unsigned_of;
  RunResultSummary s;
  s.entry = entry;
  s.entry.name = id;
  s.test_id = text_of(top_member(document, "testId"));
  // Timestamps and durationMs are read as unsigned numbers here, whereas reports keep startedAt as
  // text.
  s.started_at = unsigned_of(top_member(document, "startedAt"));
  s.finished_at = unsigned_of(top_member(document, "finishedAt"));
  s.run_type = text_of(top_member(document, "runType"));
  s.test_name = text_of(top_member(document, "testName"));
  s.status = text_of(top_member(document, "status"));
  s.duration_ms = unsigned_of(top_member(document, "durationMs"));
  s.run_group_id = text_of(top_member(document, "runGroupId"));
  s.profile_name = text_of(top_member(document, "profileName"));
  // take_member moves these members out of document, so they must not be read from document
  // afterwards.
  s.filter = storage::take_member(document, "filter");
  s.env = storage::take_member(document, "env");
  s.summary = storage::take_member(document, "summary");
  return s;
}

void write_run_result_summary(json::Writer& w, const RunResultSummary& s) {
  w.begin_object();
  // The head is written first, keyed `id` rather than the reports' `name`.
  storage::write_summary_head(w, "id", s.entry);
  w.member("test_id", s.test_id).member("started_at", s.started_at).member("finished_at", s.finished_at);
  w.member("run_type", s.run_type).member("filter", s.filter).member("env", s.env).member("summary", s.summary);
  w.member("test_name", s.test_name).member("status", s.status).member("duration_ms", s.duration_ms);
  w.member("run_group_id", s.run_group_id).member("profile_name", s.profile_name);
  w.end_object();
}

}  // namespace vireon::run_results_api
