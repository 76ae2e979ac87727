/*
 * Reads a JSON text with one loop and an explicit stack of open containers, so deep nesting costs
 * heap memory rather than stack frames. Each value, member name and bracket becomes one call on a
 * Sink, in text order, with the position of its last byte. The parser keeps only its offset, the
 * current line and where that line began. A value that parses but cannot be held goes to
 * Sink::unrepresentable before its own event, and the sink's answer decides whether parsing stops.
 * check_syntax runs the parser with a sink that ignores every event.
 */
#include "json/parser.hpp"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace vireon::json {

// The message carries no position of its own, so this is the one place that joins it to the line
// and column.
std::string ReadError::text() const { return fmt::format("{} at line {} column {}", message, at.line, at.column); }

Position position_at(std::string_view text, std::size_t offset) {
  Position p;
  for (std::size_t i = 0; i < std::min(offset, text.size()); ++i) {
    if (text[i] == '\n') {
      ++p.line;
      p.column = 0;
    } else {
      ++p.column;
    }
  }
  return p;
}

namespace detail {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// How an error names the byte it stopped at.
std::string describe_byte(char c) {
  // Printable ASCII is shown as itself in quotes. Anything else, such as control characters and
  // UTF-8 lead bytes, is shown as two hex digits, so the message stays readable.
  auto b = static_cast<unsigned char>(c);
  if (b >= 0x20 && b < 0x7f) return fmt::format("'{}'", c);
  return fmt::format("byte 0x{:02X}", b);
}

// Encodes one code point in one to four bytes. Callers pass either four hex digits' worth (at most
// 0xFFFF) or a combined surrogate pair (at most 0x10FFFF).
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// A number token as a double, correctly rounded; infinite when it lies beyond the range of a
// double. (strtod rather than from_chars, which not every standard library has for doubles.)
double to_double(std::string_view token) {
  std::string copy(token);
  // strtod follows the C locale's decimal point, so under a locale that uses ',' it would stop at
  // the '.'. The copy swaps that point in first.
  if (char point = *std::localeconv()->decimal_point; point != '.') std::replace(copy.begin(), copy.end(), '.', point);
  return std::strtod(copy.c_str(), nullptr);
}

// A token as an error quotes it: a very long one is cut short.
std::string quoted_token(std::string_view token) {
  constexpr std::size_t max = 40;
  // Tokens of up to 40 bytes are quoted whole; longer ones keep their first 40 bytes followed by
  // an ellipsis.
  if (token.size() <= max) return fmt::format("`{}`", token);
  return fmt::format("`{}...`", token.substr(0, max));
}

class Parser {
 public:
  Parser(std::string_view text, ReadOptions options, Sink& sink) : text_(text), options_(options), sink_(sink) {}

  // A state machine. Value expects any value, Member expects a key and its colon, and After
  // expects a comma or the matching bracket (or the end of the text when nothing is open). For
  // [1,] the comma sends it back to Value, where ']' fails with "expected a value", so trailing
  // commas are rejected.
  std::optional<ReadError> run() {
    if (text_.starts_with("\xEF\xBB\xBF")) return syntax("unexpected byte-order mark", {1, 1});
    enum class Next { Value, Member, After };
    Next next = Next::Value;
    std::vector<bool> open;  // the open containers, innermost last; true for an object
    for (;;) {
      skip_space();
      switch (next) {
        case Next::Value: {
          if (!more()) return unexpected_here("a value");
          char c = peek();
          if (c != '{' && c != '[') {
            if (auto e = scalar()) return e;
            next = Next::After;
            break;
          }
          bool object = c == '{';
          // Counts the container about to open. With a limit of 3, two containers may be open and
          // the third fails here, at its bracket.
          if (options_.nesting_limit != 0 && open.size() + 1 >= options_.nesting_limit)
            return syntax("recursion limit exceeded", at(pos_));
          sink_.begin(object ? Kind::Object : Kind::Array, at(pos_));
          ++pos_;
          open.push_back(object);
          skip_space();
          // An empty container closes at once. Otherwise Member or Value would see the closing
          // bracket and reject it.
          if (more() && peek() == (object ? '}' : ']')) {
            close(open);
            next = Next::After;
          } else {
            next = object ? Next::Member : Next::Value;
          }
          break;
        }
        case Next::Member: {
          if (!more() || peek() != '"') return unexpected_here("a member name");
          if (auto e = string(true)) return e;
          skip_space();
          if (!more() || peek() != ':') return unexpected_here("':'");
          ++pos_;
          next = Next::Value;
          break;
        }
        case Next::After: {
          // This is the only exit with success: the outermost value is complete and only
          // whitespace was skipped after it.
          if (open.empty()) {
            if (more()) return unexpected_here("end of input");
            return std::nullopt;
          }
          bool object = open.back();
          if (more() && peek() == ',') {
            ++pos_;
            next = object ? Next::Member : Next::Value;
          } else if (more() && peek() == (object ? '}' : ']')) {
            close(open);
          } else {
            return unexpected_here(object ? "',' or '}'" : "',' or ']'");
          }
          break;
        }
      }
    }
  }

 private:
  // The byte at offset i, included.
  Position at(std::size_t i) const { return {line_, i + 1 - line_start_}; }
  // Points after the last byte of the text, so its column counts every byte of the final line;
  // early-end errors use it.
  Position at_end() const { return {line_, text_.size() - line_start_}; }
  bool more() const { return pos_ < text_.size(); }
  char peek() const { return text_[pos_]; }

  // This is the only place lines are counted. A raw line feed cannot stand inside a string
  // (control bytes are rejected there) or in any other token, so every line feed in accepted text
  // passes through here.
  void skip_space() {
    for (; pos_ < text_.size(); ++pos_) {
      char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        line_start_ = pos_ + 1;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        return;
      }
    }
  }

  static ReadError syntax(std::string message, Position p) { return {ReadError::Kind::Syntax, std::move(message), p}; }

  // What stands at the current byte (or the end of the text) where `expected` should have.
  ReadError unexpected_here(std::string_view expected) const {
    if (!more()) return syntax(fmt::format("unexpected end of input; expected {}", expected), at_end());
    // Names the offending byte and points at it, so the column is that of the byte itself.
    return syntax(fmt::format("unexpected {}; expected {}", describe_byte(peek()), expected), at(pos_));
  }

  // Reports the closing bracket's position before stepping past it. The caller has already checked
  // that the byte is the right bracket.
  void close(std::vector<bool>& open) {
    sink_.end(at(pos_));
    ++pos_;
    open.pop_back();
  }

  // Dispatches on the first byte. Only '-' or a digit may begin a number, so +1 or .5 fail with
  // "expected a value".
  std::optional<ReadError> scalar() {
    switch (peek()) {
      case '"': return string(false);
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default:
        if (peek() == '-' || is_digit(peek())) return number();
        return unexpected_here("a value");
    }
  }

  // Matches the word one byte at a time; a mismatch names the whole word as expected. The byte
  // after the word is not checked here, so truex fails later in After at 'x', expecting the end of
  // input.
  std::optional<ReadError> literal(std::string_view word) {
    for (char c : word) {
      if (!more() || peek() != c) return unexpected_here(fmt::format("`{}`", word));
      ++pos_;
    }
    if (word == "null") {
      sink_.null(at(pos_ - 1));
    } else {
      sink_.boolean(word == "true", at(pos_ - 1));
    }
    return std::nullopt;
  }

  std::optional<ReadError> digits() {
    // Requires at least one digit, then consumes every digit that follows.
    if (!more() || !is_digit(peek())) return unexpected_here("a digit");
    while (more() && is_digit(peek())) ++pos_;
    return std::nullopt;
  }

  // Reads an optional minus, then a single 0 or a run of digits, then an optional fraction and an
  // optional exponent. A leading zero ends the integer part, so 01 reads the token 0 and then
  // fails in After at '1'. A lone -, or 1. or 1e, fails in digits().
  std::optional<ReadError> number() {
    std::size_t start = pos_;
    bool negative = peek() == '-';
    if (negative) ++pos_;
    if (more() && peek() == '0') {
      ++pos_;
    } else if (auto e = digits()) {
      return e;
    }
    bool integral = true;
    if (more() && peek() == '.') {
      integral = false;
      ++pos_;
      if (auto e = digits()) return e;
    }
    if (more() && (peek() == 'e' || peek() == 'E')) {
      integral = false;
      ++pos_;
      if (more() && (peek() == '+' || peek() == '-')) ++pos_;
      if (auto e = digits()) return e;
    }
    // The token spans every byte consumed since the sign or first digit.
    std::string_view token = text_.substr(start, pos_ - start);
    const char* first = token.data();
    const char* last = first + token.size();
    Position p = at(pos_ - 1);
    // Integers stay integers while they fit: negative ones in 64 signed bits, others in 64 unsigned.
    if (integral && negative) {
      std::int64_t v = 0;
      // from_chars fails on a value below the int64 range, such as -9223372036854775809. That
      // value then falls through to the double path.
      if (std::from_chars(first, last, v).ec == std::errc{}) {
        sink_.integer(v, p);
        return std::nullopt;
      }
    } else if (integral) {
      std::uint64_t v = 0;
      // 18446744073709551616 (2^64) does not fit here and is read as a double instead.
      if (std::from_chars(first, last, v).ec == std::errc{}) {
        sink_.unsigned_integer(v, p);
        return std::nullopt;
      }
    }
    // A value too close to zero for a double reads as zero (or the nearest subnormal), as rounding
    // has it; one too large for a double cannot be held.
    double v = to_double(token);
    // Only overflow can produce infinity, since the grammar above admits no inf spelling. If the
    // sink accepts the error, the value is delivered as 0.0, so the event stream stays complete.
    if (std::isinf(v)) {
      ReadError e = syntax("number out of range: " + quoted_token(token), p);
      if (!sink_.unrepresentable(e)) return e;
      v = 0;
    }
    sink_.real(v, p);
    return std::nullopt;
  }

  // Four hexadecimal digits at the current byte.
  std::optional<ReadError> hex4(std::uint32_t& out) {
    // Reads exactly four hex digits of either case, most significant first. A missing or non-hex
    // byte fails at that byte.
    out = 0;
    for (int i = 0; i < 4; ++i) {
      int d = more() ? hex_digit(peek()) : -1;
      if (d < 0) return unexpected_here("a hexadecimal digit");
      out = out * 16 + static_cast<std::uint32_t>(d);
      ++pos_;
    }
    return std::nullopt;
  }

  // An escape at the current byte (the backslash), appended to out. An unpaired surrogate is
  // appended as U+FFFD and noted in `fault` (the first one only).
  std::optional<ReadError> escape(std::string& out, std::optional<ReadError>& fault) {
    ++pos_;
    if (!more()) return unexpected_here("an escape");
    char c = peek();
    ++pos_;
    switch (c) {
      case '"': out.push_back('"'); return std::nullopt;
      case '\\': out.push_back('\\'); return std::nullopt;
      case '/': out.push_back('/'); return std::nullopt;
      case 'b': out.push_back('\b'); return std::nullopt;
      case 'f': out.push_back('\f'); return std::nullopt;
      case 'n': out.push_back('\n'); return std::nullopt;
      case 'r': out.push_back('\r'); return std::nullopt;
      case 't': out.push_back('\t'); return std::nullopt;
      case 'u': break;
      default: return syntax(fmt::format("invalid escape: unexpected {} after '\\'", describe_byte(c)), at(pos_ - 1));
    }
    std::uint32_t cp = 0;
    if (auto e = hex4(cp)) return e;
    if (cp >= 0xD800 && cp <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
      std::size_t second = pos_;
      pos_ += 2;
      std::uint32_t low = 0;
      if (auto e = hex4(low)) return e;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
        return std::nullopt;
      }
      pos_ = second;  // not a pair: the second escape is read on its own
    }
    // A lone high or low surrogate becomes U+FFFD, so the string stays valid UTF-8. Only the first
    // one is kept as the fault, quoting its four hex digits and pointing at the last of them.
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      if (!fault)
        fault =
            syntax(fmt::format("invalid string: unpaired surrogate `\\u{}`", text_.substr(pos_ - 4, 4)), at(pos_ - 1));
      cp = 0xFFFD;
    }
    append_utf8(out, cp);
    return std::nullopt;
  }

  // Copies runs of plain bytes in bulk and decodes escapes between them, checking each multi-byte
  // UTF-8 sequence from its lead byte. A surrogate fault is reported only after the closing quote,
  // so a string is never abandoned midway for it. A false answer from the sink ends the parse;
  // otherwise the key or string event follows.
  std::optional<ReadError> string(bool is_key) {
    ++pos_;  // the opening quote
    std::string out;
    std::optional<ReadError> fault;
    std::size_t run = pos_;  // start of the bytes not yet copied
    for (;;) {
      if (!more()) return syntax("unexpected end of input in a string", at_end());
      auto c = static_cast<unsigned char>(peek());
      if (c == '"') break;
      if (c == '\\') {
        // Flushes the plain bytes since the last escape before decoding this one, so out keeps
        // text order.
        out.append(text_.substr(run, pos_ - run));
        if (auto e = escape(out, fault)) return e;
        run = pos_;
      } else if (c < 0x20) {
        // Bytes below 0x20, including a raw tab or line feed, must be escaped; this is also what
        // keeps line counting confined to skip_space.
        return syntax(fmt::format("invalid string: control character U+{:04X} must be escaped", c), at(pos_));
      } else if (c < 0x80) {
        ++pos_;
      } else {
        // Looks at no more than four bytes. A length of zero means an ill-formed sequence,
        // reported at its lead byte.
        std::size_t n = utf8_sequence_length(text_.substr(pos_, 4));
        if (n == 0) return syntax(fmt::format("invalid string: ill-formed UTF-8 byte 0x{:02X}", c), at(pos_));
        pos_ += n;
      }
    }
    out.append(text_.substr(run, pos_ - run));
    // The closing quote is the string's last byte, so the event points there.
    Position p = at(pos_);
    ++pos_;
    if (fault && !sink_.unrepresentable(*fault)) return fault;
    if (is_key) {
      sink_.key(std::move(out), p);
    } else {
      sink_.string(std::move(out), p);
    }
    return std::nullopt;
  }

  std::string_view text_;
  ReadOptions options_;
  Sink& sink_;
  // Offset of the next unread byte; every state of run() reads from here.
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  // Together with line_, this lets at() turn an offset into a column without rescanning the line.
  std::size_t line_start_ = 0;  // offset of the first byte of the current line
};

// Takes every event and lets every well-formed value pass.
class SyntaxOnly final : public Sink {
 public:
  void null(Position) override {}
  void boolean(bool, Position) override {}
  void integer(std::int64_t, Position) override {}
  void unsigned_integer(std::uint64_t, Position) override {}
  void real(double, Position) override {}
  void string(std::string&&, Position) override {}
  void key(std::string&&, Position) override {}
  void begin(Kind, Position) override {}
  void end(Position) override {}
  // Accepting every fault lets 1e400 and an unpaired surrogate escape pass check_syntax, just as
  // parse_tree accepts them.
  bool unrepresentable(const ReadError&) override { return true; }
};

}  // namespace

std::optional<ReadError> parse(std::string_view text, ReadOptions options, Sink& sink) {
  // A fresh Parser for each call, so no position or line state carries over between texts.
  return Parser(text, options, sink).run();
}

}  // namespace detail

std::optional<ReadError> check_syntax(std::string_view text, ReadOptions options) {
  // Runs the full parse but keeps nothing, so the result is only the first error, if any.
  detail::SyntaxOnly sink;
  return detail::parse(text, options, sink);
}

}  // namespace vireon::json
