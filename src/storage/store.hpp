#pragma once
// The steps that the document stores (tests, run results, reports) share: list every document
// of a directory, read one, save one, delete one. Failures come back as StoreError, which the
// routes turn into their API errors (BadRequest -> 400, NotFound -> 404, Internal -> 500,
// message unchanged).
#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/expected.hpp"
#include "storage/json_files.hpp"

namespace vireon::storage {

struct StoreError {
  enum class Kind { BadRequest, NotFound, Internal };
  Kind kind;
  std::string message;
};
template <class T>
using StoreResult = Expected<T, StoreError>;
using StoreStatus = Status<StoreError>;

StoreError internal_error(const IoError& e);

// BadRequest "invalid <what> `<name>` (must match safe slug, got `<slug>`)" unless the name is
// its own safe slug; `what` is "test name", "report name", "run id".
StoreStatus check_item_name(const std::string& name, std::string_view what);

// Lists the directory (newest first) and calls visit for every entry with its document, read
// afresh; a document that cannot be read or parsed is given as null. A listing failure is
// Internal with the I/O error's text; the documents' content never fails it.
using StoredDocumentVisitor = std::function<void(const JsonFileEntry& entry, nlohmann::json&& document)>;
StoreStatus for_each_stored_document(const std::filesystem::path& dir, const StoredDocumentVisitor& visit);

// The document at path: NotFound with not_found_text when its status cannot be read or it is gone
// by the time it is read (a concurrent deletion); Internal with the I/O or JSON error's text when it
// cannot be read or parsed.
StoreResult<nlohmann::json> read_stored_document(const std::filesystem::path& path, const std::string& not_found_text);

// Writes the body as the document of name at path and gives the entry of the written file.
StoreResult<JsonFileEntry> save_stored_document(const std::filesystem::path& path, const std::string& name,
                                                const nlohmann::json& body);

// Removes the document; one that does not exist counts as removed.
StoreStatus delete_stored_document(const std::filesystem::path& path);

}  // namespace vireon::storage
