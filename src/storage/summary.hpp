#pragma once
// Pieces of the stores' summary records: the common head (name, size, modified_ms) and the
// typed reading of document members (text only from strings; unsigned only from non-negative
// integers written without fraction or exponent; anything else null).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/write.hpp"
#include "storage/json_files.hpp"

namespace vireon::storage {

// Writes the head members: name_key (the item's name), "size" and "modified_ms".
void write_summary_head(json::Writer& w, std::string_view name_key, const JsonFileEntry& entry);

// A top-level member of an object document, or null when the document is not an object or
// lacks the member.
const nlohmann::json* top_member(const nlohmann::json& doc, std::string_view key);
// The value a JSON Pointer (RFC 6901) names, or null.
const nlohmann::json* find_pointer(const nlohmann::json& doc, std::string_view pointer);

// The string, or none for any other value.
std::optional<std::string> text_of(const nlohmann::json* v);
// The unsigned integer (non-negative, written without fraction or exponent), or none.
std::optional<std::uint64_t> unsigned_of(const nlohmann::json* v);
// Moves a top-level member out of an object document; null when there is none.
nlohmann::json take_member(nlohmann::json& doc, std::string_view key);

}  // namespace vireon::storage
