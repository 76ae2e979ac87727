#pragma once
// The saved-tests store: one document per test in the tests directory (the --tests-dir path,
// else `tests` in the data directory), its name rule and its summary record.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "json/write.hpp"
#include "storage/json_files.hpp"
#include "storage/store.hpp"

namespace vireon::tests_api {

struct TestSummary {
  storage::JsonFileEntry entry;             // name, size, modified_ms
  std::optional<std::string> display_name;  // the document's `name` string
  std::optional<std::string> description;   // `description`
  std::optional<std::string> created_at;    // `createdAt`
};

// The override when given (used as it is), else `tests` in the data directory; Internal
// "no home directory" without either.
storage::StoreResult<std::filesystem::path> tests_dir(const std::optional<std::filesystem::path>& override_dir);

// <dir>/<name>.json; BadRequest when the name is not its own safe slug.
storage::StoreResult<std::filesystem::path> test_file_path(const std::filesystem::path& dir, const std::string& name);

TestSummary test_summary_from_json(const std::string& name, const storage::JsonFileEntry& entry,
                                   const nlohmann::json& document);
void write_test_summary(json::Writer& w, const TestSummary& s);

}  // namespace vireon::tests_api
