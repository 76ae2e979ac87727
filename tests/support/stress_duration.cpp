#include "tests/support/stress_duration.hpp"

#include <cstdlib>

namespace vireon::testing {

std::chrono::milliseconds stress_duration(std::chrono::milliseconds fallback) {
  if (const char* s = std::getenv("VIREON_STRESS_SECONDS"); s && *s) {
    const long seconds = std::strtol(s, nullptr, 10);
    if (seconds > 0) return std::chrono::seconds(seconds);
  }
  return fallback;
}

}  // namespace vireon::testing
