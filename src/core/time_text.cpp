#include "core/time_text.hpp"

#include <fmt/format.h>

namespace vireon {

namespace {

using namespace std::chrono;

// The calendar part ("2026-05-01T09:30:00") and the nanoseconds within the second.
std::pair<std::string, std::int64_t> split(system_clock::time_point t) {
  auto ns = floor<nanoseconds>(t.time_since_epoch());
  auto day = floor<days>(ns);
  year_month_day date{sys_days(day)};
  hh_mm_ss clock{floor<seconds>(ns - day)};
  auto text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                          static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                          clock.minutes().count(), clock.seconds().count());
  return {std::move(text), (ns - floor<seconds>(ns)).count()};
}

}  // namespace

std::string rfc3339_utc(system_clock::time_point t) {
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

std::string rfc3339_utc_micros(system_clock::time_point t) {
  auto [text, nanos] = split(t);
  text += fmt::format(".{:06}Z", nanos / 1'000);
  return text;
}

std::int64_t unix_millis(system_clock::time_point t) {
  return floor<milliseconds>(t.time_since_epoch()).count();
}

std::int64_t unix_nanos(system_clock::time_point t) { return floor<nanoseconds>(t.time_since_epoch()).count(); }

std::int64_t now_unix_millis() { return unix_millis(system_clock::now()); }
std::int64_t now_unix_nanos() { return unix_nanos(system_clock::now()); }

}  // namespace vireon
