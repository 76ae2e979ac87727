#!/usr/bin/env bash
# Builds the server core's tests (CTest label server_core: the tests of http, connections,
# http_client, proxy, forwarding, json and log) with AddressSanitizer and UBSan into a build tree of
# their own and runs them.
#   tests/sanitize/run.sh [dir]    dir: the build tree (default build-sanitize)
#   SANITIZE_JOBS=<n>              parallel compile jobs (default: one per processor)
# Built with -O1 and line tables only (-g1): a third less compile time than -O2 -g, and reports
# still name file and line.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build-sanitize}"
cmake -S "$root" -B "$build" -G Ninja -DVIREON_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" >/dev/null
cmake --build "$build" -j "${SANITIZE_JOBS:-$(nproc)}" --target server_core_tests
cd "$build"
ctest --output-on-failure -L '^server_core$' -j "$(nproc)"
