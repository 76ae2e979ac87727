/*
 * Finds the tests directory and each test's file path, and builds and writes the summary record of
 * one stored test document.
 */
#include "tests_api/test_store.hpp"

#include <fmt/format.h>

#include "storage/data_dir.hpp"
#include "storage/summary.hpp"

namespace vireon::tests_api {

storage::StoreResult<std::filesystem::path> tests_dir(const std::optional<std::filesystem::path>& override_dir) {
  // The override is returned as given, with no check that it exists.
  if (override_dir) return *override_dir;
  auto dir = storage::data_dir();
  if (!dir) return unexpected(storage::internal_error(storage::IoError::no_home()));
  return *dir / "tests";
}

storage::StoreResult<std::filesystem::path> test_file_path(const std::filesystem::path& dir, const std::string& name) {
  // The name is checked before any path is built, so a rejected name never becomes a path; a valid
  // name "smoke" in directory /d gives /d/smoke.json.
  if (auto s = storage::check_item_name(name, "test name"); !s) return unexpected(std::move(s).error());
  return dir / (name + ".json");
}

TestSummary test_summary_from_json(const std::string& name, const storage::JsonFileEntry& entry,
                                   const nlohmann::json& document) {
  TestSummary s{entry, storage::text_of(storage::top_member(document, "name")),
                storage::text_of(storage::top_member(document, "description")),
                storage::text_of(storage::top_member(document, "createdAt"))};
  // The summary reports the name passed in, whatever the entry held.
  s.entry.name = name;
  return s;
}

void write_test_summary(json::Writer& w, const TestSummary& s) {
  w.begin_object();
  storage::write_summary_head(w, "name", s.entry);
  // The head writes `name` from the entry, so the document's own `name` goes out as display_name.
  w.member("display_name", s.display_name).member("description", s.description).member("created_at", s.created_at);
  w.end_object();
}

}  // namespace vireon::tests_api
