#include "core/time_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

namespace vireon {

namespace {

using namespace std::chrono;

// Writes `value` as exactly `width` decimal digits (value < 10^width).
char* put_digits(char* out, std::int64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + width;
}

// The calendar part ("2026-05-01T09:30:00") and the nanoseconds within the second. Log lines take
// one of these each, so it is written digit by digit rather than through fmt.
std::pair<std::string, std::int64_t> split(NanoTime t) {
  const nanoseconds ns = t.time_since_epoch();
  auto day = floor<days>(ns);
  year_month_day date{sys_days(day)};
  hh_mm_ss clock{floor<seconds>(ns - day)};
  const std::int64_t nanos = (ns - floor<seconds>(ns)).count();
  std::string text(19, '-');
  char* out = text.data();
  out = put_digits(out, static_cast<int>(date.year()), 4) + 1;
  out = put_digits(out, static_cast<unsigned>(date.month()), 2) + 1;
  out = put_digits(out, static_cast<unsigned>(date.day()), 2);
  *out++ = 'T';
  out = put_digits(out, clock.hours().count(), 2);
  *out++ = ':';
  out = put_digits(out, clock.minutes().count(), 2);
  *out++ = ':';
  put_digits(out, clock.seconds().count(), 2);
  return {std::move(text), nanos};
}

}  // namespace

std::string rfc3339_utc(NanoTime t) {
  auto [text, nanos] = split(t);
  if (nanos == 0) text += 'Z';
  else if (nanos % 1'000'000 == 0) text += fmt::format(".{:03}Z", nanos / 1'000'000);
  else if (nanos % 1'000 == 0) text += fmt::format(".{:06}Z", nanos / 1'000);
  else text += fmt::format(".{:09}Z", nanos);
  return text;
}

std::string rfc3339_utc_micros(NanoTime t) {
  std::string text;
  append_rfc3339_utc_micros(text, t);
  return text;
}

void append_rfc3339_utc_micros(std::string& out, NanoTime t) {
  constexpr std::size_t kCalendar = 19;  // "2026-05-01T09:30:00"
  thread_local std::int64_t cached_second = std::numeric_limits<std::int64_t>::min();
  thread_local std::array<char, kCalendar> cached{};
  const std::int64_t second = floor<seconds>(t.time_since_epoch()).count();
  if (second != cached_second) {
    auto [text, nanos] = split(t);
    std::copy_n(text.data(), kCalendar, cached.data());
    cached_second = second;
  }
  const std::int64_t micros = (t.time_since_epoch() - seconds(second)).count() / 1'000;
  char tail[8];
  tail[0] = '.';
  put_digits(tail + 1, micros, 6);
  tail[7] = 'Z';
  out.append(cached.data(), kCalendar).append(tail, sizeof tail);
}

std::int64_t unix_millis(NanoTime t) { return floor<milliseconds>(t.time_since_epoch()).count(); }

std::int64_t unix_nanos(NanoTime t) { return t.time_since_epoch().count(); }

std::int64_t now_unix_millis() { return unix_millis(system_clock::now()); }
std::int64_t now_unix_nanos() { return unix_nanos(system_clock::now()); }

}  // namespace vireon
