#!/usr/bin/env bash
# Runs the load and fault tests of tests/stress with load phases of the given length (default 30
# seconds) instead of the few seconds the test command gives them; the whole output goes to
# <build>/stress-long.log, the figures and the outcome to standard output.
#   tests/stress/run_long.sh [seconds]      BUILD_DIR=<dir> (default build)
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-30}"
build="${BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja >/dev/null || exit 1
cmake --build "$build" -j "$(nproc)" --target stress_test || exit 1
cd "$build"
VIREON_STRESS_SECONDS="$seconds" ctest --output-on-failure --verbose -L stress >stress-long.log 2>&1
status=$?
grep -E '^[0-9]+: (proxy load|idle after|after the run|VmRSS growth|/api/vireon|profiles:)' stress-long.log | sed 's/^[0-9]*: //'
grep -E 'tests passed|tests failed|\*\*\*Failed|Failed  ' stress-long.log
exit $status
