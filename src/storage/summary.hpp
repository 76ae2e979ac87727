#pragma once
// Pieces of the stores' summary records: the common head (name, size, modified_ms) and the
// typed reading of document members (text only from strings; unsigned only from non-negative
// integers written without fraction or exponent; anything else null).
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

// Writes the string, or null.
void write_text_or_null(json::Writer& w, const nlohmann::json* v);
// Writes the unsigned integer, or null.
void write_unsigned_or_null(json::Writer& w, const nlohmann::json* v);
// Writes the value whole (compact, members sorted), or null when absent.
void write_any_or_null(json::Writer& w, const nlohmann::json* v);

}  // namespace vireon::storage
