/*
 * Checks the text that format_line builds for a log line. The line holds a 27-character UTC time
 * stamp, the level right-aligned in five columns, the chain of enabled spans with their fields,
 * the target, the message, and the event's fields as name=value. With colours on, each part is
 * wrapped in an ANSI code followed by a reset. Span::make builds spans with an optional parent,
 * and whether a span shows depends on the active filter, which is why these tests set "info"
 * first.
 */
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>

#include "log/filter.hpp"
#include "log/log.hpp"

namespace vireon::log {
namespace {

// The span's fields go in braces after its name, and the event's fields follow the message,
// separated by single spaces.
TEST(LogFormat, PlainLineHasSpanTargetMessageAndFields) {
  set_filter("info");
  auto span = Span::make(Level::Info, "mcp_vireon::server", "http", {{"method", "POST"}, {"path", "/api/x"}});
  auto line = format_line(Level::Info, "mcp_vireon::proxy", span.get(), "proxy: received request",
                          {{"id", "abc"}, {"body_bytes", 42}}, false);
  // timestamp, two blanks before INFO (right-aligned in five columns)
  ASSERT_GT(line.size(), 27u);
  // Index 26 is the 'Z' that ends the 27-character stamp, so everything compared from index 27
  // onward is stable from run to run.
  EXPECT_EQ(line[26], 'Z');
  EXPECT_EQ(line.substr(27),
            "  INFO http{method=POST path=/api/x}: mcp_vireon::proxy: proxy: received request id=abc body_bytes=42");
}

// The regex fixes the shape of the stamp: the date, a 'T', the time with six fraction digits, and
// a closing 'Z'.
TEST(LogFormat, TimeStampIsRfc3339UtcWithMicroseconds) {
  auto line = format_line(Level::Info, "t", nullptr, "m", {}, false);
  EXPECT_TRUE(std::regex_match(line.substr(0, 27), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)"))) << line;
}

// Each row builds one event (colours off); the line after its time stamp must be exactly `rest`.
struct LineCase {
  // The label that PrintTo shows and that also serves as the test name.
  const char* name;
  // Builds the line only when the test runs, after SetUp has set the filter, because whether a
  // span shows depends on the filter.
  std::function<std::string()> line;
  const char* rest;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineTable : public ::testing::TestWithParam<LineCase> {
 protected:
  // Under info, spans at Debug are left out; setting the filter here keeps each row independent of
  // what earlier tests left behind.
  void SetUp() override { set_filter("info"); }
};

// Compares everything after the stamp, since the stamp itself changes on each run.
TEST_P(LineTable, FullFormat) {
  auto line = GetParam().line();
  ASSERT_GT(line.size(), 27u);
  EXPECT_EQ(line.substr(27), GetParam().rest);
}

// Fixes the target, the message and colours off, so rows differ only in level, span and fields.
std::string plain(Level level, const Span* span, std::initializer_list<Field> fields) {
  return format_line(level, "mcp_vireon::proxy", span, "msg", fields, false);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineTable,
    ::testing::Values(
        LineCase{"no_span",
                 [] {
                   return plain(Level::Info, nullptr, {{"id", "abc"}});
                 },
                 "  INFO mcp_vireon::proxy: msg id=abc"},
        LineCase{"no_fields", [] { return plain(Level::Info, nullptr, {}); }, "  INFO mcp_vireon::proxy: msg"},
        LineCase{"error_aligned", [] { return plain(Level::Error, nullptr, {}); }, " ERROR mcp_vireon::proxy: msg"},
        LineCase{"warn_aligned", [] { return plain(Level::Warn, nullptr, {}); }, "  WARN mcp_vireon::proxy: msg"},
        LineCase{"debug_aligned", [] { return plain(Level::Debug, nullptr, {}); }, " DEBUG mcp_vireon::proxy: msg"},
        LineCase{"trace_aligned", [] { return plain(Level::Trace, nullptr, {}); }, " TRACE mcp_vireon::proxy: msg"},
        LineCase{"nested_spans",
                 [] {
                   // inner is made with outer as its parent, and the line lists outer first,
                   // joining the spans with ':' and no space.
                   auto outer = Span::make(Level::Info, "mcp_vireon::server", "outer", {{"a", 1}});
                   auto inner = Span::make(Level::Info, "mcp_vireon::server", "inner", {{"b", "x y"}}, outer);
                   return plain(Level::Info, inner.get(), {});
                 },
                 "  INFO outer{a=1}:inner{b=x y}: mcp_vireon::proxy: msg"},
        LineCase{"span_without_fields",
                 [] {
                   auto span = Span::make(Level::Info, "mcp_vireon::tunnel", "tunnel", {});
                   return plain(Level::Info, span.get(), {{"n", 2}});
                 },
                 "  INFO tunnel: mcp_vireon::proxy: msg n=2"},
        LineCase{"span_left_out_by_the_filter",
                 [] {
                   // hidden is a Debug span, which is disabled under info, so it drops out of the
                   // chain while its enabled child shown still prints.
                   auto hidden = Span::make(Level::Debug, "mcp_vireon::server", "hidden", {{"a", 1}});
                   auto shown = Span::make(Level::Info, "mcp_vireon::server", "shown", {}, hidden);
                   return plain(Level::Info, shown.get(), {});
                 },
                 "  INFO shown: mcp_vireon::proxy: msg"},
        LineCase{"field_kinds",
                 [] {
                   // Plain strings print raw, even with '=' or spaces, and an empty string prints
                   // nothing after '='. Quoted escapes the quote, backslash, newline and tab
                   // inside double quotes. DebugList and DebugPairs print a bracketed list of
                   // quoted items, with each pair written as "key=value" using the same escapes,
                   // and an empty DebugPairs as [].
                   return plain(Level::Info, nullptr,
                                {{"flag", true},
                                 {"neg", -5},
                                 {"big", 18446744073709551615ull},
                                 {"ratio", 1.5},
                                 {"empty", ""},
                                 {"quoted", Quoted{"a\"b\\\n\t"}},
                                 {"list", DebugList{{"x=1", "y"}}},
                                 {"pairs", DebugPairs{{{"x", "1"}, {"q\"", "a\nb"}, {"e", ""}}}},
                                 {"no_pairs", DebugPairs{}},
                                 {"raw", "a=b c"}});
                 },
                 "  INFO mcp_vireon::proxy: msg flag=true neg=-5 big=18446744073709551615 ratio=1.5 empty= "
                 "quoted=\"a\\\"b\\\\\\n\\t\" list=[\"x=1\", \"y\"] "
                 "pairs=[\"x=1\", \"q\\\"=a\\nb\", \"e=\"] no_pairs=[] raw=a=b c"}),
    [](const auto& tp) { return std::string(tp.param.name); });

// With colours: time dimmed, level coloured, span names and braces bold, field names italic,
// "=" and ":" dimmed, each followed by a reset.
TEST(LogFormat, ColouredLineCarriesTheAnsiCodes) {
  // With colours on, the stamp sits between \x1b[2m and \x1b[0m, so it starts at offset 4 and its
  // reset starts at 4 + 27.
  set_filter("info");
  auto span = Span::make(Level::Info, "mcp_vireon::server", "http", {{"method", "POST"}});
  auto line = format_line(Level::Info, "mcp_vireon::proxy", span.get(), "msg", {{"id", 1}}, true);
  ASSERT_GT(line.size(), 4u + 27u + 4u);
  EXPECT_EQ(line.substr(0, 4), "\x1b[2m");
  EXPECT_EQ(line.substr(4 + 27, 4), "\x1b[0m");
  EXPECT_EQ(line.substr(4 + 27 + 4),
            " \x1b[32m INFO\x1b[0m "
            "\x1b[1mhttp\x1b[0m\x1b[1m{\x1b[0m\x1b[3mmethod\x1b[0m\x1b[2m=\x1b[0mPOST\x1b[1m}\x1b[0m\x1b[2m:\x1b[0m "
            "\x1b[2mmcp_vireon::proxy\x1b[0m\x1b[2m:\x1b[0m msg \x1b[3mid\x1b[0m\x1b[2m=\x1b[0m1");
  // The same event with colours off holds no escape byte at all.
  auto off = format_line(Level::Info, "mcp_vireon::proxy", span.get(), "msg", {{"id", 1}}, false);
  EXPECT_EQ(off.find('\x1b'), std::string::npos);
}

// A level and the text it must show, with the padding space for WARN and INFO inside the colour
// code.
struct ColourCase {
  Level level;
  const char* coloured;
};

class LevelColours : public ::testing::TestWithParam<ColourCase> {};

// The coloured level is preceded by a space and followed by a reset and then a space.
TEST_P(LevelColours, LevelIsPaintedWithItsColour) {
  auto line = format_line(GetParam().level, "t", nullptr, "m", {}, true);
  EXPECT_NE(line.find(std::string(" ") + GetParam().coloured + "\x1b[0m "), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Table, LevelColours,
                         ::testing::Values(ColourCase{Level::Error, "\x1b[31mERROR"},
                                           ColourCase{Level::Warn, "\x1b[33m WARN"},
                                           ColourCase{Level::Info, "\x1b[32m INFO"},
                                           ColourCase{Level::Debug, "\x1b[34mDEBUG"},
                                           ColourCase{Level::Trace, "\x1b[35mTRACE"}));

}  // namespace
}  // namespace vireon::log
