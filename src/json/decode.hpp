#pragma once
// Strict record reading on top of the positioned tree (tree.hpp).
//
// A record is read from an object (members in any order, unknown members skipped, a declared
// member given twice is an error) or from its positional form (an array of exactly the
// members' values in declaration order; a tagged record puts the tag first). Error texts name
// what was expected: "invalid type: integer `5`, expected a string", "missing field `jwt`",
// "duplicate field `auth`", "invalid length 1, expected struct Config with 2 elements",
// "unknown variant `x`, expected one of `a`, `b`".
//
// decode(Value, T&) is overloaded for text, bool, integers (range-checked; no fraction or
// exponent), double, std::optional (null -> none), std::vector, std::map<std::string, T> (a
// repeated name keeps its last value) and nlohmann::json (any value). A record type gets its
// own `ReadStatus decode(Value, T&)` in its namespace, found by argument-dependent lookup.
//
// A value that cannot be held (Value::fault) is an error wherever it is read, with the fault's
// own syntax error; members a record does not know are never read, so they may hold any
// well-formed value.
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/tree.hpp"

namespace vireon::json {

inline ReadStatus ok() { return Ok{}; }

ReadStatus decode(Value v, std::string& out);
ReadStatus decode(Value v, bool& out);
ReadStatus decode(Value v, double& out);
ReadStatus decode(Value v, nlohmann::json& out);

namespace detail {
ReadStatus decode_unsigned(Value v, std::uint64_t max, std::string_view name, std::uint64_t& out);
ReadStatus decode_signed(Value v, std::int64_t min, std::int64_t max, std::string_view name, std::int64_t& out);
template <class I>
constexpr std::string_view integer_name() {
  constexpr auto bits = sizeof(I) * 8;
  if constexpr (std::is_signed_v<I>) {
    return bits == 8 ? "i8" : bits == 16 ? "i16" : bits == 32 ? "i32" : "i64";
  } else {
    return bits == 8 ? "u8" : bits == 16 ? "u16" : bits == 32 ? "u32" : "u64";
  }
}
}  // namespace detail

template <std::integral I>
requires(!std::is_same_v<I, bool>) ReadStatus decode(Value v, I& out) {
  if constexpr (std::is_signed_v<I>) {
    std::int64_t x = 0;
    auto s = detail::decode_signed(v, std::numeric_limits<I>::min(), std::numeric_limits<I>::max(),
                                   detail::integer_name<I>(), x);
    if (s) out = static_cast<I>(x);
    return s;
  } else {
    std::uint64_t x = 0;
    auto s = detail::decode_unsigned(v, std::numeric_limits<I>::max(), detail::integer_name<I>(), x);
    if (s) out = static_cast<I>(x);
    return s;
  }
}

template <class T>
ReadStatus decode(Value v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return ok();
  }
  T inner{};
  auto s = decode(v, inner);
  if (s) out = std::move(inner);
  return s;
}

namespace detail {
// Decodes every child of v as T and hands it to add(child, item); stops at the first error.
template <class T, class Add>
ReadStatus decode_children(Value v, Add&& add) {
  ReadStatus status = ok();
  v.for_each_child([&](Value e) {
    if (!status) return;
    if (const auto* f = e.fault()) {  // the element, or a map entry's name, cannot be held
      status = unexpected(*f);
      return;
    }
    T item{};
    status = decode(e, item);
    if (status) add(e, std::move(item));
  });
  return status;
}
}  // namespace detail

template <class T>
ReadStatus decode(Value v, std::vector<T>& out) {
  if (!v.is_array()) return unexpected(v.invalid_type("a sequence"));
  out.clear();
  return detail::decode_children<T>(v, [&](Value, T&& item) { out.push_back(std::move(item)); });
}

template <class T>
ReadStatus decode(Value v, std::map<std::string, T>& out) {
  if (!v.is_object()) return unexpected(v.invalid_type("a map"));
  out.clear();
  return detail::decode_children<T>(v, [&](Value e, T&& item) { out.insert_or_assign(e.key(), std::move(item)); });
}

// The members of one record, bound by name (object form) or by position (array form).
class Fields {
 public:
  // Binds v as the record named `expected` ("struct AuthConfig") with these member names.
  // Not an object or array: invalid type. Array of another length: invalid length. A declared
  // name given twice: duplicate field. The names must outlive the Fields.
  static Result<Fields> open(Value v, std::string_view expected, std::initializer_list<std::string_view> names);

  // The value bound to member i; none when the object does not hold it.
  std::optional<Value> get(std::size_t i) const { return bound_[i]; }
  bool has(std::size_t i) const { return bound_[i].has_value(); }
  // "missing field `name`" at the end of the record.
  ReadError missing(std::size_t i) const;

  // Member i must be present (for an optional<T> output a null is fine).
  template <class T>
  ReadStatus required(std::size_t i, T& out) const {
    if (!bound_[i]) return unexpected(missing(i));
    return decode(*bound_[i], out);
  }
  // Missing or null: none.
  template <class T>
  ReadStatus optional(std::size_t i, std::optional<T>& out) const {
    if (!bound_[i]) {
      out.reset();
      return ok();
    }
    return decode(*bound_[i], out);
  }
  // Missing: out keeps its value; present: decoded as T (null is a type error unless T allows it).
  template <class T>
  ReadStatus defaulted(std::size_t i, T& out) const {
    if (!bound_[i]) return ok();
    return decode(*bound_[i], out);
  }

  Value record() const { return record_; }

 private:
  friend class Tagged;
  Fields(Value record, std::vector<std::string_view> names) : record_(record), names_(std::move(names)) {}
  static Result<Fields> bind(Value v, std::string_view expected, std::vector<std::string_view> names,
                             std::size_t skip_elements, std::string_view skip_member);

  Value record_;
  std::vector<std::string_view> names_;
  std::vector<std::optional<Value>> bound_;
};

// A record tagged by one member ("method", "kind"): the object holds the tag among its
// members (anywhere), or the array holds the tag first and the variant's members after it.
class Tagged {
 public:
  // `expected` names the whole choice ("internally tagged enum ProfileAuth"). A missing tag is
  // "missing field `method`"; a tag that is not a string is "invalid type: ..., expected
  // variant identifier"; an unknown tag is "unknown variant `x`, expected one of `a`, `b`".
  static Result<Tagged> open(Value v, std::string_view expected, std::string_view tag_member,
                             std::initializer_list<std::string_view> tags);

  std::size_t index() const { return index_; }
  const std::string& tag() const;

  // The members of a variant that carries data ("struct variant ProfileAuth::Bearer").
  Result<Fields> fields(std::string_view expected, std::initializer_list<std::string_view> names) const;
  // A variant without data: an object may hold other members (skipped); the array form must
  // be the tag alone.
  ReadStatus unit(std::string_view expected) const;

 private:
  Tagged(Value record, Value tag, std::string_view tag_member, std::size_t index)
      : record_(record), tag_(tag), tag_member_(tag_member), index_(index) {}
  Value record_;
  Value tag_;
  std::string_view tag_member_;
  std::size_t index_;
};

// Parses text and decodes its root into T (T's decode found by argument-dependent lookup).
template <class T>
Result<T> read(std::string_view text, ReadOptions options = {}) {
  auto tree = parse_tree(text, options);
  if (!tree) return unexpected(std::move(tree).error());
  T out{};
  auto s = decode(tree->root(), out);
  if (!s) return unexpected(std::move(s).error());
  return out;
}

}  // namespace vireon::json
