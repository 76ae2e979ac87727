#pragma once
// One JSON document per file: listing a directory of them, reading, writing and removing one.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/write.hpp"
#include "storage/io_error.hpp"

namespace vireon::storage {

struct JsonFileEntry {
  std::string name;               // file name without its final ".json"
  std::uint64_t size = 0;         // bytes, from the entry's own status (links not followed)
  json::Uint128 modified_ms = 0;  // since the Unix epoch; 0 before it
};

// Entries whose name has the extension "json" (exactly; ".json" alone has none), whatever
// their kind, newest first (a stable sort: equal times keep the directory's order). A directory
// whose status cannot be read lists as empty; any other failure fails the listing.
IoResult<std::vector<JsonFileEntry>> list_json_files(const std::filesystem::path& dir);

// The whole file parsed as one generic document; a parse failure is an error of kind "other"
// whose text is the reader's message ending " at line N column M".
IoResult<nlohmann::json> read_json_file(const std::filesystem::path& path);

// Writes the value as two-space pretty JSON (no final line break), creating the parent
// directories first; through a temporary file renamed over the target, which keeps its mode.
IoStatus write_json_pretty(const std::filesystem::path& path, const nlohmann::json& value);
// The same, giving the entry for name of the file as written (symbolic links followed): a save that
// went through is never reported as failed because the item was deleted or saved again at once.
IoResult<JsonFileEntry> write_json_pretty_entry(const std::string& name, const std::filesystem::path& path,
                                                const nlohmann::json& value);

// Removes the file; one that does not exist counts as removed.
IoStatus remove_file_if_exists(const std::filesystem::path& path);

}  // namespace vireon::storage
