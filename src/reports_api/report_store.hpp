#pragma once
// The reports store: one document per report in `reports` of the data directory, its name
// rule, the members a saved report must have, and its summary record.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "json/write.hpp"
#include "storage/json_files.hpp"
#include "storage/store.hpp"

namespace vireon::reports_api {

struct ReportSummary {
  storage::JsonFileEntry entry;
  std::optional<std::string> test_name;   // /test/name
  std::optional<std::string> run_id;      // runId
  std::optional<std::uint64_t> passed;    // /summary/passed
  std::optional<std::uint64_t> failed;    // /summary/failed
  std::optional<std::uint64_t> total;     // /summary/total
  std::optional<std::string> started_at;  // startedAt (text only)
};

// <reports_dir>/<name>.json: BadRequest for a name that is not its own slug (checked first),
// Internal "no home directory" without a data directory.
storage::StoreResult<std::filesystem::path> report_file_path(const std::string& name);

// A saved report must be an object holding `runId` and `steps` (any values); BadRequest
// "missing `runId` field" / "missing `steps` field" otherwise.
storage::StoreStatus check_report_body(const nlohmann::json& body);

ReportSummary report_summary_from_json(const std::string& name, const storage::JsonFileEntry& entry,
                                       const nlohmann::json& document);
void write_report_summary(json::Writer& w, const ReportSummary& s);

}  // namespace vireon::reports_api
