#pragma once
// The toolkit's one JSON lexer and parser, shared by the positioned tree, the generic document
// and the plain syntax check. It reads exactly RFC 8259 texts: one value with optional blanks,
// tabs, line feeds and carriage returns around it, strings of well-formed UTF-8, no byte-order
// mark, and nothing at all after the value (a NUL byte included).
//
// Two kinds of value are well-formed JSON but cannot be held in memory: a number beyond the range
// of a double (1e400) and a string with an unpaired surrogate escape ("\ud800"). The parser
// reports each of them to the sink, which decides whether that ends the text (a generic document,
// which must hold every value) or is kept for later (a record, whose unknown members are skipped
// whatever their value). The value itself is then delivered with a stand-in (0.0, U+FFFD).
//
// Positions follow Value::position: line 1-based, column = bytes of that line up to and including
// the byte in question (the last byte of a scalar or key, the bracket of a container, the byte
// where an error was found; the end of the text for an early end).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/tree.hpp"

namespace vireon::json::detail {

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void null(Position at) = 0;
  virtual void boolean(bool v, Position at) = 0;
  virtual void integer(std::int64_t v, Position at) = 0;  // a negative integer
  virtual void unsigned_integer(std::uint64_t v, Position at) = 0;
  virtual void real(double v, Position at) = 0;
  virtual void string(std::string&& v, Position at) = 0;
  // A member name; its value follows.
  virtual void key(std::string&& k, Position at) = 0;
  virtual void begin(Kind container, Position at) = 0;  // Kind::Object or Kind::Array
  virtual void end(Position at) = 0;
  // A well-formed value (or member name) that cannot be held, reported just before its event.
  // False ends the parse with this error.
  virtual bool unrepresentable(const ReadError& error) = 0;
};

// Parses text into the sink; the error that ended it, if any (always a syntax error).
std::optional<ReadError> parse(std::string_view text, ReadOptions options, Sink& sink);

}  // namespace vireon::json::detail
