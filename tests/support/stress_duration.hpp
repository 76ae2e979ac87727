#pragma once
// How long the load and attack phases of the tests last.
#include <chrono>

namespace vireon::testing {

// VIREON_STRESS_SECONDS when set to a positive number of seconds (the long runs of
// tests/stress/run_long.sh and tests/connections/run_long.sh), else `fallback`.
std::chrono::milliseconds stress_duration(std::chrono::milliseconds fallback);

}  // namespace vireon::testing
