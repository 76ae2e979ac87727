// The "full" line format of the logging facility.
#include <fmt/format.h>

#include <array>
#include <charconv>
#include <chrono>

#include "core/time_text.hpp"
#include "log/log.hpp"

namespace vireon::log {

namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kItalic = "\x1b[3m";

std::string_view level_colour(Level level) {
  switch (level) {
    case Level::Error: return "\x1b[31m";
    case Level::Warn: return "\x1b[33m";
    case Level::Info: return "\x1b[32m";
    case Level::Debug: return "\x1b[34m";
    case Level::Trace: return "\x1b[35m";
    case Level::Off: break;
  }
  return "";
}

// The bytes that stand for themselves in a quoted value, as a table: every header of the proxy's
// log lines goes through here.
constexpr std::array<bool, 256> kPlainInQuotes = [] {
  std::array<bool, 256> table{};
  for (int c = 0x20; c < 0x7f; ++c) table[c] = c != '"' && c != '\\';
  for (int c = 0x80; c < 0x100; ++c) table[c] = true;
  return table;
}();

bool plain_in_quotes(unsigned char c) { return kPlainInQuotes[c]; }

// The text of a quoted value, without its quotes.
void append_escaped(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A run of characters that stand for themselves goes in at once.
    std::size_t run = i;
    while (run < text.size() && plain_in_quotes(static_cast<unsigned char>(text[run]))) ++run;
    if (run > i) {
      out.append(text.data() + i, run - i);
      i = run;
      if (i == text.size()) break;
    }
    auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{{{:x}}}", c);
        else out.push_back(static_cast<char>(c));
    }
  }
}

void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  append_escaped(out, text);
  out.push_back('"');
}

void append_timestamp(std::string& out) { append_rfc3339_utc_micros(out, std::chrono::system_clock::now()); }

// One character in a style of its own (when colours are on).
void append_styled(std::string& out, std::string_view style, char c, bool colours) {
  if (colours) out += style;
  out.push_back(c);
  if (colours) out += kReset;
}

// A text in a style of its own (when colours are on).
void append_styled(std::string& out, std::string_view style, std::string_view text, bool colours) {
  if (colours) out += style;
  out += text;
  if (colours) out += kReset;
}

// What follows a field's name: "=", dimmed when colours are on (after the name's italics end).
// The pieces of a line are written with their codes in one text each, so that a line takes a few
// appends rather than one for every code.
constexpr std::string_view kColouredEquals = "\x1b[0m\x1b[2m=\x1b[0m";

// The name and "=" of a field; its value follows.
void append_field_name(std::string& out, std::string_view name, bool colours) {
  if (colours) out += kItalic;
  out += name;
  if (colours) out += kColouredEquals;
  else out.push_back('=');
}

// A line's level and the blanks around it, as it follows the time stamp (whose dimming it ends
// when colours are on): "\x1b[0m \x1b[32m INFO\x1b[0m " or "  INFO ".
std::string_view level_part(Level level, bool colours) {
  static const auto parts = [] {
    std::array<std::array<std::string, 2>, 6> out;
    for (int l = 0; l < 6; ++l) {
      const auto each = static_cast<Level>(l);
      const auto name = level_name(each);
      const std::string padded = std::string(5 - std::min<std::size_t>(5, name.size()), ' ') + std::string(name);
      out[l][0] = " " + padded + " ";
      out[l][1] = std::string(kReset) + " " + std::string(level_colour(each)) + padded + std::string(kReset) + " ";
    }
    return out;
  }();
  return parts[static_cast<std::size_t>(level)][colours ? 1 : 0];
}

// A span's own part of a line: its name, its fields in braces when it has any, and ":".
void append_span_part(std::string& out, std::string_view name, std::initializer_list<Field> fields, bool colours) {
  append_styled(out, kBold, name, colours);
  if (fields.size() != 0) {
    append_styled(out, kBold, '{', colours);
    bool first = true;
    for (const auto& f : fields) {
      if (!first) out.push_back(' ');
      first = false;
      append_field_name(out, f.name, colours);
      f.value.render(out);
    }
    append_styled(out, kBold, '}', colours);
  }
  append_styled(out, kDim, ':', colours);
}

}  // namespace

std::string_view level_name(Level level) noexcept {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
    case Level::Off: break;
  }
  return "OFF";
}

void Value::render(std::string& out) const {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
          out += v;
        } else if constexpr (std::is_same_v<T, bool>) {
          out += v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, Quoted>) {
          append_quoted(out, v.text);
        } else if constexpr (std::is_same_v<T, DebugList>) {
          out.push_back('[');
          for (std::size_t i = 0; i < v.items.size(); ++i) {
            if (i) out += ", ";
            append_quoted(out, v.items[i]);
          }
          out.push_back(']');
        } else if constexpr (std::is_same_v<T, DebugPairs>) {
          out.push_back('[');
          for (std::size_t i = 0; i < v.items.size(); ++i) {
            if (i) out += ", ";
            out.push_back('"');
            append_escaped(out, v.items[i].first);
            out.push_back('=');
            append_escaped(out, v.items[i].second);
            out.push_back('"');
          }
          out.push_back(']');
        } else if constexpr (std::is_same_v<T, double>) {
          fmt::format_to(std::back_inserter(out), "{}", v);
        } else {
          // Integers, as fmt's "{}" writes them; to_chars does it without fmt's machinery.
          char digits[24];
          auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
          out.append(digits, end);
        }
      },
      v_);
}

SpanRef Span::make(Level level, std::string_view target, std::string_view name, std::initializer_list<Field> fields,
                   SpanRef parent) {
  // The plain form is written in a buffer of the thread's first, so that the span's own text is
  // made once at its full size: the coloured form adds 16 bytes of codes to each field and 32 to
  // the name, the braces and the ":".
  thread_local std::string plain;
  plain.clear();
  append_span_part(plain, name, fields, false);
  std::string shown;
  shown.reserve(2 * plain.size() + 16 * fields.size() + 32);
  shown = plain;
  const std::size_t plain_size = shown.size();
  append_span_part(shown, name, fields, true);
  if (plain.capacity() > 4096) std::string().swap(plain);  // not kept large after a rare long span
  return std::make_shared<const Span>(level, std::string(target), std::move(shown), plain_size, std::move(parent));
}

namespace {

// A span shows in a line when the filter lets its own level and target through.
bool span_visible(const Span& span) { return enabled(span.level(), span.target()); }

void append_span_chain(std::string& out, const Span* span, bool colours) {
  if (!span) return;
  append_span_chain(out, span->parent().get(), colours);
  if (span_visible(*span)) out += span->shown(colours);
}

}  // namespace

std::string format_line(Level level, std::string_view target, const Span* span, std::string_view message,
                        std::initializer_list<Field> fields, bool colours) {
  std::string out;
  out.reserve(512);  // most lines fit
  append_line(out, level, target, span, message, fields, colours);
  return out;
}

void append_line(std::string& out, Level level, std::string_view target, const Span* span, std::string_view message,
                 std::initializer_list<Field> fields, bool colours) {
  // Coloured, the target and its ":" read "\x1b[2m<target>\x1b[0m\x1b[2m:\x1b[0m ".
  constexpr std::string_view kColouredTargetEnd = "\x1b[0m\x1b[2m:\x1b[0m ";
  if (colours) out += kDim;
  append_timestamp(out);
  out += level_part(level, colours);
  std::size_t before = out.size();
  append_span_chain(out, span, colours);
  if (out.size() != before) out.push_back(' ');
  if (colours) out += kDim;
  out += target;
  out += colours ? kColouredTargetEnd : std::string_view(": ");
  out += message;
  for (const auto& f : fields) {
    out.push_back(' ');
    append_field_name(out, f.name, colours);
    f.value.render(out);
  }
}

}  // namespace vireon::log
