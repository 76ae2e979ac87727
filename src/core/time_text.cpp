#include "core/time_text.hpp"

#include <fmt/format.h>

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
  if (nanos == 0)
    text += 'Z';
  else if (nanos % 1'000'000 == 0)
    text += fmt::format(".{:03}Z", nanos / 1'000'000);
  else if (nanos % 1'000 == 0)
    text += fmt::format(".{:06}Z", nanos / 1'000);
  else
    text += fmt::format(".{:09}Z", nanos);
  return text;
}

std::string rfc3339_utc_micros(NanoTime t) {
  auto [text, nanos] = split(t);
  const auto calendar = text.size();
  text.resize(calendar + 8);
  text[calendar] = '.';
  put_digits(text.data() + calendar + 1, nanos / 1'000, 6);
  text.back() = 'Z';
  return text;
}

std::int64_t unix_millis(NanoTime t) { return floor<milliseconds>(t.time_since_epoch()).count(); }

std::int64_t unix_nanos(NanoTime t) { return t.time_since_epoch().count(); }

std::int64_t now_unix_millis() { return unix_millis(system_clock::now()); }
std::int64_t now_unix_nanos() { return unix_nanos(system_clock::now()); }

}  // namespace vireon
