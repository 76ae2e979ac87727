#!/usr/bin/env bash
# The attack of tests/connections in its long form: 1,000 idle keep-alive connections and 200
# slow-loris clients for the given number of seconds (default 35, longer than the program's
# 30-second head time-out, so that the slow heads must have been cut off by it), with the latency
# of other clients' requests, the descriptors and the drain after an interrupt checked as in the
# short form that the test command runs.
#   tests/connections/run_long.sh [seconds]      BUILD_DIR=<dir> (default build)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build}"
cmake --build "$build" --target connections_test mcp-vireon
VIREON_STRESS_SECONDS="${1:-35}" "$build/connections_test" --gtest_filter='Attack.*'
