#pragma once
// Points in time as text and as numbers: RFC 3339 in UTC, and whole units since the Unix epoch.
#include <chrono>
#include <cstdint>
#include <string>

namespace vireon {

// Points in time are taken in nanoseconds since the epoch. The system clock counts in nanoseconds
// with libstdc++ and in microseconds with libc++ (macOS); either converts to this without loss,
// and its range (the years 1677 to 2262) keeps every year at four digits.
using NanoTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// "2026-05-01T09:30:00Z" when the second has no fraction; otherwise "." and the fraction before
// the "Z": 3 digits when it is whole milliseconds, else 6 when whole microseconds, else all 9
// ("2026-05-01T09:30:00.120Z", "...00.123456Z", "...00.123456789Z").
std::string rfc3339_utc(NanoTime t);

// Always with six fraction digits (the fraction cut, not rounded): "2026-05-01T09:30:00.123456Z".
std::string rfc3339_utc_micros(NanoTime t);
// The same text appended to `out`; the calendar part is kept per thread for the second it names,
// so a run of log lines in one second computes it once.
void append_rfc3339_utc_micros(std::string& out, NanoTime t);

// Whole milliseconds / nanoseconds since 1970-01-01T00:00:00Z (rounded down).
std::int64_t unix_millis(NanoTime t);
std::int64_t unix_nanos(NanoTime t);
std::int64_t now_unix_millis();
std::int64_t now_unix_nanos();

}  // namespace vireon
