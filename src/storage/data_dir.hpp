#pragma once
// The data directory `.mcp-vireon` in the user's home directory, worked out afresh on every
// call; finding it neither creates nor checks it.
#include <filesystem>
#include <optional>

namespace vireon::storage {

// HOME when set and not empty (taken as it is); else the home directory of the password-database
// entry of the real user id, when the lookup succeeds and that field is not empty; else none.
std::optional<std::filesystem::path> home_dir();

// The home directory joined with `.mcp-vireon`, or none without a home directory.
std::optional<std::filesystem::path> data_dir();

// `run-results` and `reports` in the data directory, or none.
std::optional<std::filesystem::path> run_results_dir();
std::optional<std::filesystem::path> reports_dir();

}  // namespace vireon::storage
