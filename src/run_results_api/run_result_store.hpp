#pragma once
// The run-results store: one document per run in `run-results` of the data directory, its
// name rule and its summary record (the web application's camelCase members reported under
// snake_case names).
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "json/write.hpp"
#include "storage/json_files.hpp"
#include "storage/store.hpp"

namespace vireon::run_results_api {

struct RunResultSummary {
  storage::JsonFileEntry entry;              // id, size, modified_ms
  std::optional<std::string> test_id;        // testId
  std::optional<std::uint64_t> started_at;   // startedAt
  std::optional<std::uint64_t> finished_at;  // finishedAt
  std::optional<std::string> run_type;       // runType
  nlohmann::json filter;                     // filter (null when missing)
  nlohmann::json env;                        // env
  nlohmann::json summary;                    // summary
  std::optional<std::string> test_name;      // testName
  std::optional<std::string> status;         // status
  std::optional<std::uint64_t> duration_ms;  // durationMs
  std::optional<std::string> run_group_id;   // runGroupId
  std::optional<std::string> profile_name;   // profileName
};

// <run_results_dir>/<id>.json: BadRequest for an id that is not its own slug (checked first),
// Internal "no home directory" without a data directory.
storage::StoreResult<std::filesystem::path> run_result_file_path(const std::string& id);

// Takes the document by value: the members kept whole are moved out of it, not copied.
RunResultSummary run_result_summary_from_json(const std::string& id, const storage::JsonFileEntry& entry,
                                              nlohmann::json document);
void write_run_result_summary(json::Writer& w, const RunResultSummary& s);

}  // namespace vireon::run_results_api
