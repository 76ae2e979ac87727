/*
 * Checks the time-text functions on instants built from whole seconds plus signed nanoseconds. A
 * parameterized table compares rfc3339_utc, rfc3339_utc_micros, unix_millis and unix_nanos for
 * each instant. A second test feeds micro-precision times out of order so that any per-thread
 * calendar state cannot leak from one call into the next. The last test brackets the now_
 * functions between two clock readings.
 */
#include "core/time_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vireon {
namespace {

using std::chrono::nanoseconds;
using std::chrono::system_clock;

// Nanoseconds may be negative, which reaches instants just before a whole second, including before
// the epoch.
NanoTime at(std::int64_t seconds, std::int64_t nanos) {
  return NanoTime(std::chrono::seconds(seconds) + nanoseconds(nanos));
}

struct TextCase {
  const char* name;
  std::int64_t seconds;  // since the epoch
  std::int64_t nanos;    // added to it (may be negative)
  const char* text;      // rfc3339_utc
  const char* micros;    // rfc3339_utc_micros
  std::int64_t millis;   // unix_millis
};

// Lets GoogleTest print a failing case by its name.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class TimeText : public ::testing::TestWithParam<TextCase> {};

TEST_P(TimeText, Forms) {
  const auto& c = GetParam();
  auto t = at(c.seconds, c.nanos);
  EXPECT_EQ(rfc3339_utc(t), c.text);
  EXPECT_EQ(rfc3339_utc_micros(t), c.micros);
  EXPECT_EQ(unix_millis(t), c.millis);
  // Nanoseconds are expected to be exact; before_epoch gives 0 * 1'000'000'000 + -1 = -1.
  EXPECT_EQ(unix_nanos(t), c.seconds * 1'000'000'000 + c.nanos);
}

constexpr std::int64_t k20260501 = 1777627800;  // 2026-05-01T09:30:00Z

// The expected text shows rfc3339_utc trimming the fraction to 0, 3, 6 or 9 digits: 120 ms gives
// ".120", 100 µs gives ".000100", and one nanosecond gives nine digits. The micros form always has
// six digits, cut rather than rounded, as 123456789 ns gives ".123456". Milliseconds round down,
// so before_epoch gives -1 and not 0.
INSTANTIATE_TEST_SUITE_P(
    Table, TimeText,
    ::testing::Values(
        TextCase{"no_fraction", k20260501, 0, "2026-05-01T09:30:00Z", "2026-05-01T09:30:00.000000Z", k20260501 * 1000},
        TextCase{"whole_millis", k20260501, 120'000'000, "2026-05-01T09:30:00.120Z", "2026-05-01T09:30:00.120000Z",
                 k20260501 * 1000 + 120},
        TextCase{"whole_micros", k20260501, 123'456'000, "2026-05-01T09:30:00.123456Z", "2026-05-01T09:30:00.123456Z",
                 k20260501 * 1000 + 123},
        TextCase{"nanos", k20260501, 123'456'789, "2026-05-01T09:30:00.123456789Z", "2026-05-01T09:30:00.123456Z",
                 k20260501 * 1000 + 123},
        TextCase{"one_micro", k20260501, 1'000, "2026-05-01T09:30:00.000001Z", "2026-05-01T09:30:00.000001Z",
                 k20260501 * 1000},
        TextCase{"micros_not_millis", k20260501, 100'000, "2026-05-01T09:30:00.000100Z", "2026-05-01T09:30:00.000100Z",
                 k20260501 * 1000},
        TextCase{"one_nano", k20260501, 1, "2026-05-01T09:30:00.000000001Z", "2026-05-01T09:30:00.000000Z",
                 k20260501 * 1000},
        TextCase{"half_second", k20260501, 500'000'000, "2026-05-01T09:30:00.500Z", "2026-05-01T09:30:00.500000Z",
                 k20260501 * 1000 + 500},
        TextCase{"epoch", 0, 0, "1970-01-01T00:00:00Z", "1970-01-01T00:00:00.000000Z", 0},
        TextCase{"before_epoch", 0, -1, "1969-12-31T23:59:59.999999999Z", "1969-12-31T23:59:59.999999Z", -1},
        TextCase{"leap_day", 1709251199, 0, "2024-02-29T23:59:59Z", "2024-02-29T23:59:59.000000Z", 1709251199000},
        TextCase{"leap_day_of_2000", 951868799, 999'000'000, "2000-02-29T23:59:59.999Z", "2000-02-29T23:59:59.999000Z",
                 951868799999},
        TextCase{"last_second_of_2199", 7258118399, 0, "2199-12-31T23:59:59Z", "2199-12-31T23:59:59.000000Z",
                 7258118399000}),
    [](const auto& tp) { return std::string(tp.param.name); });

// The calendar part is kept per thread for the second it names: times that come in any order,
// within one second and across seconds and days, each get their own text.
TEST(TimeText, MicrosFollowTheSecondInAnyOrder) {
  struct Step {
    std::int64_t seconds;
    std::int64_t nanos;
    const char* micros;
  };
  // The fourth step goes back to the first second after the third moved on one second, and the
  // fifth jumps a whole day; a calendar part reused from the previous call would print the wrong
  // second or date.
  const Step steps[] = {
      {k20260501, 5'000, "2026-05-01T09:30:00.000005Z"},
      {k20260501, 999'999'999, "2026-05-01T09:30:00.999999Z"},
      {k20260501 + 1, 0, "2026-05-01T09:30:01.000000Z"},
      {k20260501, 1'000, "2026-05-01T09:30:00.000001Z"},
      {k20260501 + 86'400, 1'000, "2026-05-02T09:30:00.000001Z"},
      {0, -1'000, "1969-12-31T23:59:59.999999Z"},
      {0, 0, "1970-01-01T00:00:00.000000Z"},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(rfc3339_utc_micros(at(step.seconds, step.nanos)), step.micros);
    // The append form must add after text already in the string.
    std::string appended = "at ";
    append_rfc3339_utc_micros(appended, at(step.seconds, step.nanos));
    EXPECT_EQ(appended, std::string("at ") + step.micros);
  }
}

TEST(TimeText, NowIsCurrent) {
  // Both now_ readings must fall between two clock readings; the nanoseconds are divided down to
  // milliseconds so they can be compared with the same bounds.
  auto before = unix_millis(system_clock::now());
  auto ms = now_unix_millis();
  auto ns = now_unix_nanos();
  auto after = unix_millis(system_clock::now());
  EXPECT_LE(before, ms);
  EXPECT_LE(ms, after);
  EXPECT_LE(before, ns / 1'000'000);
  EXPECT_LE(ns / 1'000'000, after);
}

}  // namespace
}  // namespace vireon
