#pragma once
// Internal pieces shared by the two SAX handlers (the tree builder and the document builder):
// an input iterator that reports how many bytes the parser has consumed, a running position,
// and the conversion of the parser's own errors into ReadError.
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/tree.hpp"

namespace vireon::json::detail {

// Walks the text like a pointer and stores, after every step, how far it has come.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* p, const char* base, std::size_t* consumed)
      : p_(p), base_(base), consumed_(consumed) {}
  reference operator*() const { return *p_; }
  CountingIterator& operator++() {
    ++p_;
    *consumed_ = static_cast<std::size_t>(p_ - base_);
    return *this;
  }
  CountingIterator operator++(int) {
    auto copy = *this;
    ++*this;
    return copy;
  }
  bool operator==(const CountingIterator& o) const { return p_ == o.p_; }
  bool operator!=(const CountingIterator& o) const { return p_ != o.p_; }

 private:
  const char* p_;
  const char* base_;
  std::size_t* consumed_;
};

// Keeps the line and column of the consumed bytes, advancing incrementally.
class PositionTracker {
 public:
  explicit PositionTracker(std::string_view text) : text_(text) {}

  std::size_t consumed = 0;  // written by CountingIterator

  // Position after the last consumed byte.
  Position here() { return advance(consumed); }
  // Position after a number token: the parser reads one byte past a number that is not at the
  // end of the text, and that byte is not part of the number.
  Position after_number() {
    std::size_t end = consumed;
    if (end > offset_ && end > 0 && !is_number_byte(text_[end - 1])) --end;
    return advance(end);
  }
  Position advance(std::size_t to);

 private:
  static bool is_number_byte(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
  }
  std::string_view text_;
  std::size_t offset_ = 0;
  Position pos_;
};

// The parser's message without its own prefix and position ("syntax error while parsing
// value - unexpected end of input; ...").
std::string parser_message(const nlohmann::json::exception& ex);

// Runs the parser over text with the handler; false when parsing stopped.
template <class Handler>
bool run_sax(std::string_view text, Handler& handler, std::size_t* consumed) {
  const char* b = text.data();
  CountingIterator first(b, b, consumed);
  CountingIterator last(b + text.size(), b, consumed);
  return nlohmann::json::sax_parse(first, last, &handler, nlohmann::json::input_format_t::json, true, false);
}

inline bool starts_with_bom(std::string_view text) { return text.substr(0, 3) == "\xEF\xBB\xBF"; }

ReadError bom_error();
ReadError nesting_error(Position at);

}  // namespace vireon::json::detail
