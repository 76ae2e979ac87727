#include "storage/store.hpp"

#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "storage/slug.hpp"

namespace vireon::storage {

StoreError internal_error(const IoError& e) { return {StoreError::Kind::Internal, e.text()}; }

StoreStatus check_item_name(const std::string& name, std::string_view what) {
  auto slug = safe_slug(name);
  if (slug == name) return Ok{};
  return unexpected(StoreError{StoreError::Kind::BadRequest,
                               fmt::format("invalid {} `{}` (must match safe slug, got `{}`)", what, name, slug)});
}

StoreStatus for_each_stored_document(const std::filesystem::path& dir, const StoredDocumentVisitor& visit) {
  auto entries = list_json_files(dir);
  if (!entries) return unexpected(internal_error(entries.error()));
  for (const auto& entry : *entries) {
    auto doc = read_json_file(dir / (entry.name + ".json"));
    visit(entry, doc ? std::move(*doc) : nlohmann::json(nullptr));
  }
  return Ok{};
}

StoreResult<nlohmann::json> read_stored_document(const std::filesystem::path& path, const std::string& not_found_text) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return unexpected(StoreError{StoreError::Kind::NotFound, not_found_text});
  auto doc = read_json_file(path);
  // Removed between its status and its reading: as missing as one that was never there.
  if (!doc && doc.error().code == ENOENT) return unexpected(StoreError{StoreError::Kind::NotFound, not_found_text});
  if (!doc) return unexpected(internal_error(doc.error()));
  return std::move(*doc);
}

StoreResult<JsonFileEntry> save_stored_document(const std::filesystem::path& path, const std::string& name,
                                                const nlohmann::json& body) {
  auto entry = write_json_pretty_entry(name, path, body);
  if (!entry) return unexpected(internal_error(entry.error()));
  return std::move(*entry);
}

StoreStatus delete_stored_document(const std::filesystem::path& path) {
  if (auto s = remove_file_if_exists(path); !s) return unexpected(internal_error(s.error()));
  return Ok{};
}

}  // namespace vireon::storage
