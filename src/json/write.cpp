/*
 * Turns values into JSON text appended to one growing string. The Writer keeps a stack of open
 * containers, each counting what it holds, so commas and pretty indentation come out without the
 * caller tracking them. Every value call goes through before_value, which adds the separator
 * unless a key has already written it. document walks an nlohmann::json tree with an explicit
 * stack of iterator ranges instead of recursion, and dump wraps a fresh Writer around it.
 */
#include "json/write.hpp"

#include <charconv>
#include <cmath>
#include <variant>

#include "core/utf8.hpp"

namespace vireon::json {

void append_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  auto plain = [](unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; };
  // Reserves room for the text unchanged plus its two quotes; escapes or replacement bytes may
  // still grow the string past this.
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    // A run of characters written as they are goes in at once (a Base64 text is one long run).
    std::size_t run = i;
    while (run < text.size() && plain(static_cast<unsigned char>(text[run]))) ++run;
    if (run > i) {
      out.append(text.data() + i, run - i);
      i = run;
      continue;
    }
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // The sequence starting here is handed to utf8_sequence_length. A zero result counts as not
      // valid UTF-8, so only this one byte becomes the replacement character and the scan resumes
      // at the next byte. A sequence of n bytes is copied as it is.
      std::size_t n = utf8_sequence_length(text.substr(i));
      if (n == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(text.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
}

void Writer::newline_indent(std::size_t depth) {
  out_.push_back('\n');
  out_.append(depth * 2, ' ');
}

void Writer::before_value() {
  // A key has already written the comma and indentation for its value and counted the member, so
  // the value goes straight after the colon.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // A top-level value has no container, hence no separator.
  if (stack_.empty()) return;
  auto& top = stack_.back();
  if (top.count++ > 0) out_.push_back(',');
  // Pretty output puts each element on its own line, indented by the number of open containers.
  if (style_ == Style::Pretty) newline_indent(stack_.size());
}

Writer& Writer::key(std::string_view name) {
  // Must be called only inside an open object, since back() on an empty stack is not checked. The
  // member is counted here, once, and not again by its value.
  auto& top = stack_.back();
  if (top.count++ > 0) out_.push_back(',');
  if (style_ == Style::Pretty) newline_indent(stack_.size());
  append_string(out_, name);
  out_ += style_ == Style::Pretty ? ": " : ":";
  after_key_ = true;
  return *this;
}

Writer& Writer::begin_object() {
  before_value();
  out_.push_back('{');
  stack_.push_back({true});
  return *this;
}

Writer& Writer::begin_array() {
  before_value();
  out_.push_back('[');
  stack_.push_back({false});
  return *this;
}

Writer& Writer::end_object() { return close('}'); }

Writer& Writer::end_array() { return close(']'); }

Writer& Writer::close(char bracket) {
  // Popping before indenting puts the closing bracket at the parent's depth. A container that got
  // nothing stays {} or [] with no line break.
  bool had = stack_.back().count > 0;
  stack_.pop_back();
  if (had && style_ == Style::Pretty) newline_indent(stack_.size());
  out_.push_back(bracket);
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}

Writer& Writer::boolean(bool v) {
  before_value();
  out_ += v ? "true" : "false";
  return *this;
}

Writer& Writer::string(std::string_view v) {
  before_value();
  append_string(out_, v);
  return *this;
}

void append_real(std::string& out, double v) {
  // The shortest digits that read back to v, as d.ddde±x; the value is 0.D × 10^point.
  char buf[64];
  // Scientific format with no precision gives the shortest round-trip digits, e.g. 1234.5 as
  // 1.2345e+03.
  auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr;
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  if (sci.starts_with('-')) {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  auto e = sci.find('e');
  int exponent = 0;
  std::string_view tail = sci.substr(e + 1);
  // from_chars takes no leading '+', so it is dropped; a negative exponent such as -03 parses to
  // -3.
  if (tail.starts_with('+')) tail.remove_prefix(1);
  std::from_chars(tail.data(), tail.data() + tail.size(), exponent);
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits.push_back(c);
  const int count = static_cast<int>(digits.size());
  // point counts the digits before the decimal point. For 1.2345e+03 the digits are 12345, count 5
  // and point 4, so the second branch writes 1234.5. Zero comes out as 0e+00, with point 1, and
  // takes the first branch as 0.0.
  const int point = exponent + 1;
  // 1e15 has digits 1 and point 16, so fifteen zeros are padded before .0. 1e16 has point 17 and
  // falls to the exponent form.
  if (count <= point && point <= 16) {  // a whole number: 1000000000000000.0
    out += digits;
    out.append(static_cast<std::size_t>(point - count), '0');
    out += ".0";
  } else if (0 < point && point <= 16) {  // 12.34
    out.append(digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(point));
  } else if (-5 < point && point <= 0) {  // 0.001234
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {  // 1e16, 1.5e300, 1e-7
    out.push_back(digits[0]);
    if (count > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out += std::to_string(exponent);
  }
}

Writer& Writer::real(double v) {
  if (!std::isfinite(v)) return null();
  before_value();
  append_real(out_, v);
  return *this;
}

std::string decimal(Uint128 v) {
  char buf[48];
  // Digits are written backwards from the end of the buffer. The do-while makes zero give "0", and
  // 48 bytes hold the 39 digits of the largest 128-bit value.
  char* p = buf + sizeof buf;
  do {
    *--p = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  return std::string(p, static_cast<std::size_t>(buf + sizeof buf - p));
}

Writer& Writer::unsigned_integer(Uint128 v) {
  before_value();
  out_ += decimal(v);
  return *this;
}

Writer& Writer::signed_integer(std::int64_t v) {
  before_value();
  out_ += std::to_string(v);
  return *this;
}

Writer& Writer::document(const nlohmann::json& root) {
  using object_it = nlohmann::json::object_t::const_iterator;
  using array_it = nlohmann::json::array_t::const_iterator;
  // Each frame holds the next and end iterators of one open object or array.
  struct Frame {
    std::variant<std::pair<object_it, object_it>, std::pair<array_it, array_it>> range;
  };
  std::vector<Frame> work;

  // Writes a scalar, or opens a container and pushes its frame.
  auto visit = [&](const nlohmann::json& v) {
    switch (v.type()) {
      case nlohmann::json::value_t::object: {
        begin_object();
        const auto& o = v.get_ref<const nlohmann::json::object_t&>();
        work.push_back({std::pair{o.begin(), o.end()}});
        break;
      }
      case nlohmann::json::value_t::array: {
        begin_array();
        const auto& a = v.get_ref<const nlohmann::json::array_t&>();
        work.push_back({std::pair{a.begin(), a.end()}});
        break;
      }
      case nlohmann::json::value_t::string: string(v.get_ref<const std::string&>()); break;
      case nlohmann::json::value_t::boolean: boolean(v.get<bool>()); break;
      case nlohmann::json::value_t::number_integer: signed_integer(v.get<std::int64_t>()); break;
      // An unsigned 64-bit value widens to Uint128; a float goes through real, which writes
      // non-finite values as null.
      case nlohmann::json::value_t::number_unsigned: unsigned_integer(v.get<std::uint64_t>()); break;
      case nlohmann::json::value_t::number_float: real(v.get<double>()); break;
      default: null(); break;  // null, discarded, binary
    }
  };

  visit(root);
  while (!work.empty()) {
    auto& range = work.back().range;
    if (auto* o = std::get_if<0>(&range)) {
      // Once exhausted, the container is closed and the loop returns to its parent's frame.
      if (o->first == o->second) {
        work.pop_back();
        end_object();
        continue;
      }
      // The iterator is advanced before visit because visit may push a frame and reallocate work,
      // leaving range dangling; range is not touched again in this turn.
      const auto& [k, v] = *o->first++;
      key(k);
      visit(v);
    } else {
      auto& a = std::get<1>(range);
      if (a.first == a.second) {
        work.pop_back();
        end_array();
        continue;
      }
      visit(*a.first++);
    }
  }
  return *this;
}

std::string dump(const nlohmann::json& v, Style style) {
  // A fresh Writer per call; take moves the text out rather than copying it.
  Writer w(style);
  w.document(v);
  return w.take();
}

}  // namespace vireon::json
