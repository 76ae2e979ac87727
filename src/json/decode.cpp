/*
 * Decodes JSON tree values into text, bool, double and whole documents, and range-checks integers.
 * Fields::bind fills bound_ with one optional Value per declared name. An array form binds by
 * position after skipping leading elements; an object form binds by key, skipping one member and
 * stopping at the first duplicate. Tagged::open finds the tag and its index in the tag list. Its
 * fields() calls bind again, skipping the tag element or member.
 */
#include "json/decode.hpp"

#include <fmt/format.h>

namespace vireon::json {

ReadStatus decode(Value v, std::string& out) {
  // The fault is checked before the type, so a value that cannot be held reports its own syntax
  // error rather than a type error.
  if (const auto* f = v.fault()) return unexpected(*f);
  if (!v.is_string()) return unexpected(v.invalid_type("a string"));
  out = v.as_string();
  return ok();
}

ReadStatus decode(Value v, bool& out) {
  if (v.kind() != Kind::Boolean) return unexpected(v.invalid_type("a boolean"));
  out = v.as_bool();
  return ok();
}

ReadStatus decode(Value v, double& out) {
  if (const auto* f = v.fault()) return unexpected(*f);
  switch (v.kind()) {
    case Kind::Float: out = v.as_float(); return ok();
    // Integers beyond 2^53 in magnitude are rounded to the nearest double.
    case Kind::Integer: out = static_cast<double>(v.as_integer()); return ok();
    case Kind::Unsigned: out = static_cast<double>(v.as_unsigned()); return ok();
    default: return unexpected(v.invalid_type("f64"));
  }
}

ReadStatus decode(Value v, nlohmann::json& out) {
  // first_fault is checked because the whole value, not just its top, is turned into a document.
  if (const auto* f = v.first_fault()) return unexpected(*f);
  out = v.to_document();
  return ok();
}

namespace detail {

ReadStatus decode_unsigned(Value v, std::uint64_t max, std::string_view name, std::uint64_t& out) {
  if (v.kind() == Kind::Unsigned) {
    if (v.as_unsigned() > max) return unexpected(v.invalid_value(name));
    out = v.as_unsigned();
    return ok();
  }
  // Kind::Integer is reported as an invalid value for the unsigned type; any other kind is an
  // invalid type.
  if (v.kind() == Kind::Integer) return unexpected(v.invalid_value(name));
  return unexpected(v.invalid_type(name));
}

ReadStatus decode_signed(Value v, std::int64_t min, std::int64_t max, std::string_view name, std::int64_t& out) {
  if (v.kind() == Kind::Integer) {
    if (v.as_integer() < min || v.as_integer() > max) return unexpected(v.invalid_value(name));
    out = v.as_integer();
    return ok();
  }
  if (v.kind() == Kind::Unsigned) {
    // For i8, an unsigned 200 exceeds 127 and is an invalid value; max is never negative, so the
    // cast keeps it.
    if (v.as_unsigned() > static_cast<std::uint64_t>(max)) return unexpected(v.invalid_value(name));
    out = static_cast<std::int64_t>(v.as_unsigned());
    return ok();
  }
  return unexpected(v.invalid_type(name));
}

}  // namespace detail

namespace {

std::string with_elements(std::string_view expected, std::size_t n) {
  // Gives "struct Config with 1 element" or "struct Config with 2 elements".
  return fmt::format("{} with {} element{}", expected, n, n == 1 ? "" : "s");
}

}  // namespace

Result<Fields> Fields::open(Value v, std::string_view expected, std::initializer_list<std::string_view> names) {
  return bind(v, expected, std::vector<std::string_view>(names), 0, {});
}

Result<Fields> Fields::bind(Value v, std::string_view expected, std::vector<std::string_view> names,
                            std::size_t skip_elements, std::string_view skip_member) {
  Fields f(v, std::move(names));
  f.bound_.resize(f.names_.size());
  if (v.is_array()) {
    // A tagged array form skips 1 element, so ["Bearer", "tok"] gives n = 1. An array shorter than
    // the skip gives 0 instead of wrapping round.
    std::size_t n = v.size() > skip_elements ? v.size() - skip_elements : 0;
    if (n != f.names_.size())
      return unexpected(
          v.error(fmt::format("invalid length {}, expected {}", n, with_elements(expected, f.names_.size()))));
    std::size_t i = 0;
    v.for_each_child([&](Value e) {
      if (i >= skip_elements) f.bound_[i - skip_elements] = e;
      ++i;
    });
    return f;
  }
  if (!v.is_object()) return unexpected(v.invalid_type(expected));
  std::optional<ReadError> dup;
  v.for_each_child([&](Value m) {
    // After the first duplicate the remaining members are ignored, so that one is reported.
    if (dup) return;
    // The tag member is never bound, even when a variant declares a member of the same name.
    if (!skip_member.empty() && m.key() == skip_member) return;
    for (std::size_t i = 0; i < f.names_.size(); ++i) {
      if (m.key() != f.names_[i]) continue;
      if (f.bound_[i]) {
        dup = ReadError{ReadError::Kind::Data, fmt::format("duplicate field `{}`", m.key()), m.key_position()};
      } else {
        f.bound_[i] = m;
      }
      return;
    }
  });
  if (dup) return unexpected(std::move(*dup));
  return f;
}

ReadError Fields::missing(std::size_t i) const {
  // A missing field has no position of its own, so the error points at the end of the record.
  return {ReadError::Kind::Data, fmt::format("missing field `{}`", names_[i]), record_.end_position()};
}

Result<Tagged> Tagged::open(Value v, std::string_view expected, std::string_view tag_member,
                            std::initializer_list<std::string_view> tags) {
  std::optional<Value> tag;
  if (v.is_array()) {
    if (v.size() == 0) return unexpected(v.error(fmt::format("invalid length 0, expected {}", expected)));
    tag = v.element(0);
  } else if (v.is_object()) {
    std::optional<ReadError> dup;
    v.for_each_child([&](Value m) {
      // Only the tag member is looked at here; the other members are left for fields() or unit().
      if (dup || m.key() != tag_member) return;
      if (tag) {
        dup = ReadError{ReadError::Kind::Data, fmt::format("duplicate field `{}`", tag_member), m.key_position()};
      } else {
        tag = m;
      }
    });
    if (dup) return unexpected(std::move(*dup));
    if (!tag)
      return unexpected(
          ReadError{ReadError::Kind::Data, fmt::format("missing field `{}`", tag_member), v.end_position()});
  } else {
    return unexpected(v.invalid_type(expected));
  }
  if (!tag->is_string() || tag->fault()) return unexpected(tag->invalid_type("variant identifier"));
  std::size_t index = 0;
  for (auto t : tags) {
    // The index is the tag's place in the list: with tags {"a", "b"}, tag "b" gives 1.
    if (tag->as_string() == t) return Tagged(v, *tag, tag_member, index);
    ++index;
  }
  std::string list;
  // Builds "`a`, `b`"; the separator is left out before the first name.
  for (auto t : tags) list += fmt::format("{}`{}`", list.empty() ? "" : ", ", t);
  return unexpected(tag->error(fmt::format("unknown variant `{}`, expected one of {}", tag->as_string(), list)));
}

const std::string& Tagged::tag() const { return tag_.as_string(); }

Result<Fields> Tagged::fields(std::string_view expected, std::initializer_list<std::string_view> names) const {
  return Fields::bind(record_, expected, std::vector<std::string_view>(names), 1, tag_member_);
}

ReadStatus Tagged::unit(std::string_view expected) const {
  // The length is reported without the tag, so ["x", 1] gives "invalid length 1". An object form
  // passes whatever other members it holds.
  if (record_.is_array() && record_.size() != 1)
    return unexpected(record_.error(fmt::format("invalid length {}, expected {}", record_.size() - 1, expected)));
  return ok();
}

}  // namespace vireon::json
