#pragma once
// Generic documents: any JSON value, held as nlohmann::json (object members sorted by the bytes
// of their keys, the last of a repeated key kept; numbers as u64, negative i64 or double).
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/tree.hpp"

namespace vireon::json {

// Parses one JSON text by the same rules as parse_tree (whitespace around one value only, no
// byte-order mark, nesting limit) into a generic document. Errors are syntax errors with the
// line and column of the fault; a value that the document cannot hold (a number beyond a double,
// an unpaired surrogate escape) is one of them.
Result<nlohmann::json> parse_document(std::string_view text, ReadOptions options = {});

}  // namespace vireon::json
