#!/usr/bin/env bash
# Builds the fuzz targets with clang (ASan + UBSan + libFuzzer) into a build tree of their own and
# runs each for the given number of seconds (default 5), starting from its seed corpus.
#   fuzz/run.sh [seconds]      FUZZ_BUILD_DIR=<dir> (default build-fuzz-clang), FUZZ_JOBS=<n>
# Crashing inputs are written to <dir>/fuzz/artifacts/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-5}"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz-clang}"
command -v clang++ >/dev/null || { echo "fuzz/run.sh: clang++ is missing (scripts/bootstrap.sh installs it)" >&2; exit 1; }

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DVIREON_FUZZ=ON -DVIREON_BUILD_TESTS=OFF -DVIREON_FUZZ_SECONDS="$seconds" >/dev/null
targets=()
for dir in "$root"/fuzz/corpus/*/; do targets+=("fuzz_$(basename "$dir")"); done
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
cd "$build"
ctest --output-on-failure -L fuzz -j "${FUZZ_JOBS:-4}"
