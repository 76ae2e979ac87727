#pragma once
// The program's JSON writer: compact (no whitespace at all) or pretty (two blanks per level,
// `": "` between key and value, empty containers as {} and [], no line break at the end).
//
// Strings: `"` and `\` escaped with a backslash; 0x08 0x09 0x0A 0x0C 0x0D as \b \t \n \f \r;
// other bytes below 0x20 as \u00xx (lower-case hex); everything else written as it is (UTF-8).
// Bytes that are not valid UTF-8 are written as U+FFFD. Non-finite doubles are written as null.
//
//   json::Writer w(json::Style::Pretty);
//   w.begin_object().member("auth", nullptr).key("tunnel").begin_object()
//    .member("last_subdomain", std::optional<std::string>{}).end_object().end_object();
//   std::string text = w.take();
//
// Records are written member by member in declaration order; a generic document
// (nlohmann::json) with document(), its objects in the value's own (sorted) order.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vireon::json {

__extension__ typedef unsigned __int128 Uint128;

enum class Style { Compact, Pretty };

class Writer {
 public:
  explicit Writer(Style style = Style::Compact) : style_(style) {}

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view name);

  Writer& null();
  Writer& boolean(bool v);
  Writer& string(std::string_view v);
  Writer& real(double v);  // see append_real; non-finite values as null
  template <std::integral I>
  Writer& integer(I v) {
    if constexpr (std::is_same_v<I, bool>) {
      return boolean(v);
    } else if constexpr (std::is_signed_v<I>) {
      return signed_integer(static_cast<std::int64_t>(v));
    } else {
      return unsigned_integer(static_cast<Uint128>(v));
    }
  }
  Writer& unsigned_integer(Uint128 v);
  Writer& signed_integer(std::int64_t v);
  // A generic document, walked without recursion.
  Writer& document(const nlohmann::json& v);

  // Overloads for member(): text, numbers, bool, null, optional (none -> null), documents.
  Writer& value(std::nullptr_t) { return null(); }
  Writer& value(std::string_view v) { return string(v); }
  Writer& value(const std::string& v) { return string(v); }
  Writer& value(const char* v) { return string(v); }
  Writer& value(bool v) { return boolean(v); }
  Writer& value(double v) { return real(v); }
  Writer& value(Uint128 v) { return unsigned_integer(v); }
  template <std::integral I>
  requires(!std::is_same_v<I, bool>) Writer& value(I v) { return integer(v); }
  Writer& value(const nlohmann::json& v) { return document(v); }
  template <class T>
  Writer& value(const std::optional<T>& v) {
    return v ? value(*v) : null();
  }
  template <class T>
  Writer& member(std::string_view name, const T& v) {
    key(name);
    return value(v);
  }

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void newline_indent(std::size_t depth);
  Writer& close(char bracket);

  struct Level {
    bool object;
    std::size_t count = 0;
  };
  Style style_;
  std::string out_;
  std::vector<Level> stack_;
  bool after_key_ = false;
};

// Appends text as a JSON string (with its quotes) by the rules above.
void append_string(std::string& out, std::string_view text);

// Appends a finite double in the shortest form that reads back to the same value, always with a
// fraction or an exponent. With the shortest round-trip digits D and the value 0.D × 10^p:
// 1 <= p <= 16 gives plain decimals (1.0, 1000000000000000.0, 12.34), -5 < p <= 0 a leading
// "0." and zeros (0.00001); anything else an exponent without '+' or leading zeros (1e16,
// 1.5e300, 1e-7, -9.223372036854776e18).
void append_real(std::string& out, double v);

// The decimal digits of v.
std::string decimal(Uint128 v);

// A generic document in the program's compact or pretty form.
std::string dump(const nlohmann::json& v, Style style = Style::Compact);

}  // namespace vireon::json
