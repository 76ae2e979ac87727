/*
 * Helpers for reading through nlohmann's SAX parser. They turn a byte offset into a line and
 * column incrementally, strip the library's prefix from its error messages, and build the fixed
 * byte-order-mark and nesting errors.
 */
#include "json/sax_support.hpp"

#include <fmt/format.h>

namespace vireon::json {

std::string ReadError::text() const { return fmt::format("{} at line {} column {}", message, at.line, at.column); }

Position position_at(std::string_view text, std::size_t offset) {
  detail::PositionTracker tracker(text);
  return tracker.advance(offset);
}

namespace detail {

// Walks forward only from the last offset reached, so calls must not go backwards; a smaller
// target returns the stored position unchanged. Targets past the end stop at the end.
Position PositionTracker::advance(std::size_t to) {
  if (to > text_.size()) to = text_.size();
  for (; offset_ < to; ++offset_) {
    if (text_[offset_] == '\n') {
      ++pos_.line;
      pos_.column = 0;
    } else {
      ++pos_.column;
    }
  }
  return pos_;
}

std::string parser_message(const nlohmann::json::exception& ex) {
  std::string_view what = ex.what();
  // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ..."
  if (auto close = what.find("] "); what.starts_with("[json.exception.") && close != std::string_view::npos)
    what.remove_prefix(close + 2);
  if (what.starts_with("parse error")) {
    if (auto colon = what.find(": "); colon != std::string_view::npos) what.remove_prefix(colon + 2);
  }
  return std::string(what);
}

ReadError bom_error() { return {ReadError::Kind::Syntax, "unexpected byte-order mark", {1, 1}}; }

ReadError nesting_error(Position at) { return {ReadError::Kind::Syntax, "recursion limit exceeded", at}; }

}  // namespace detail
}  // namespace vireon::json
