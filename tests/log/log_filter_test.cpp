/*
 * Checks log filter directives. Filter::parse turns a comma-separated list of bare levels, bare
 * targets and target=level pairs into a Filter whose enabled() answers for a level and a target.
 * set_filter installs such a filter for the whole process, behind the free enabled(). Tests that
 * change that filter set "info" again at their end, so the change does not carry into other tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/filter.hpp"
#include "log/log.hpp"

namespace vireon::log {
namespace {

// One question put to the filter, and the answer it must give.
struct Probe {
  Level level;
  const char* target;
  bool enabled;
};

// The directives are the text handed to Filter::parse, and every probe is checked against the
// result.
struct FilterCase {
  const char* name;
  const char* directives;
  std::vector<Probe> probes;
};

// Prints the name and the directive text, so a failing case shows which input it came from.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name << " \"" << c.directives << '"'; }

class FilterTable : public ::testing::TestWithParam<FilterCase> {};

// Every directive list in this table must parse; each probe then checks one level against one
// target.
TEST_P(FilterTable, DecidesByDirectives) {
  const auto& c = GetParam();
  auto filter = Filter::parse(c.directives);
  ASSERT_TRUE(filter.has_value());
  for (const auto& p : c.probes)
    EXPECT_EQ(filter->enabled(p.level, p.target), p.enabled) << level_name(p.level) << " " << p.target;
}

// A directive for a target covers that target and every path under it after "::", so
// mcp_vireon=debug reaches mcp_vireon::proxy but not mcp_vireon_other. When several directives
// match, the longest target decides whatever their order, and for the same target the later
// directive wins.
constexpr const char* kProxy = "mcp_vireon::proxy";
constexpr const char* kTunnel = "mcp_vireon::tunnel";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, FilterTable,
    ::testing::Values(
        FilterCase{"bare_level", "info",
                   {{Level::Error, kProxy, true}, {Level::Info, kProxy, true}, {Level::Debug, kProxy, false},
                    {Level::Info, "other", true}}},
        FilterCase{"bare_level_any_case", "DEBUG", {{Level::Debug, kProxy, true}, {Level::Trace, kProxy, false}}},
        FilterCase{"off", "off", {{Level::Error, kProxy, false}}},
        FilterCase{"empty_is_info", "", {{Level::Info, kProxy, true}, {Level::Debug, kProxy, false}}},
        FilterCase{"target_level_with_default", "warn,mcp_vireon::tunnel=trace",
                   {{Level::Trace, kTunnel, true}, {Level::Trace, "mcp_vireon::tunnel::relay", true},
                    {Level::Info, kProxy, false}, {Level::Warn, kProxy, true}}},
        FilterCase{"target_level_alone", "mcp_vireon::proxy=debug",
                   {{Level::Debug, kProxy, true}, {Level::Trace, kProxy, false}, {Level::Error, kTunnel, false}}},
        FilterCase{"bare_target_is_everything_for_it", "mcp_vireon::proxy",
                   {{Level::Trace, kProxy, true}, {Level::Error, kTunnel, false}}},
        FilterCase{"target_matches_module_path_only", "mcp_vireon=debug",
                   {{Level::Debug, "mcp_vireon", true}, {Level::Debug, kProxy, true},
                    {Level::Error, "mcp_vireon_other", false}}},
        FilterCase{"most_specific_wins", "mcp_vireon=warn,mcp_vireon::proxy=debug",
                   {{Level::Debug, kProxy, true}, {Level::Info, kTunnel, false}, {Level::Warn, kTunnel, true}}},
        FilterCase{"most_specific_wins_whatever_the_order", "mcp_vireon::proxy=debug,mcp_vireon=warn",
                   {{Level::Debug, kProxy, true}, {Level::Info, kTunnel, false}}},
        FilterCase{"specific_off_under_broad_on", "trace,mcp_vireon::proxy=off",
                   {{Level::Error, kProxy, false}, {Level::Trace, kTunnel, true}}},
        FilterCase{"later_for_same_target_wins", "mcp_vireon::proxy=debug,mcp_vireon::proxy=error",
                   {{Level::Warn, kProxy, false}, {Level::Error, kProxy, true}}},
        FilterCase{"later_level_replaces_bare_target", "mcp_vireon::proxy,mcp_vireon::proxy=warn",
                   {{Level::Info, kProxy, false}, {Level::Warn, kProxy, true}}},
        FilterCase{"later_bare_level_wins", "debug,warn", {{Level::Info, kProxy, false}, {Level::Warn, kProxy, true}}},
        FilterCase{"spaces_around_parts", " info , mcp_vireon::proxy = debug ,",
                   {{Level::Debug, kProxy, true}, {Level::Debug, kTunnel, false}}}),
    [](const auto& tp) { return std::string(tp.param.name); });
// clang-format on

// An invalid directive anywhere makes the whole filter "info", without a message.
class InvalidFilter : public ::testing::TestWithParam<const char*> {};

// parse refuses the text. set_filter returns false but still leaves the info default in place, so
// Info passes and Debug does not for any target.
TEST_P(InvalidFilter, FallsBackToInfo) {
  EXPECT_FALSE(Filter::parse(GetParam()).has_value());
  EXPECT_FALSE(set_filter(GetParam()));
  EXPECT_TRUE(enabled(Level::Info, kProxy));
  EXPECT_FALSE(enabled(Level::Debug, kProxy));
  EXPECT_TRUE(enabled(Level::Info, "anything"));
  set_filter("info");
}

// Each text has one bad part: an unknown level, an empty target or level, a space inside a target,
// or a second '='. A bad part that follows valid parts still fails the whole list.
INSTANTIATE_TEST_SUITE_P(Table, InvalidFilter,
                         ::testing::Values("mcp_vireon::proxy=loud", "=debug", "info,mcp_vireon=", "mcp vireon",
                                           "debug,mcp_vireon::proxy=trace,bad target", "a=b=c"));

// A valid list makes set_filter return true and takes effect at once: trace for the proxy target,
// and warn for every other target.
TEST(Filter, ValidDirectivesReplaceTheActiveFilter) {
  EXPECT_TRUE(set_filter("warn,mcp_vireon::proxy=trace"));
  EXPECT_TRUE(enabled(Level::Trace, kProxy));
  EXPECT_FALSE(enabled(Level::Info, kTunnel));
  set_filter("info");
}

}  // namespace
}  // namespace vireon::log
