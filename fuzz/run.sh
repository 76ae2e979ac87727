#!/usr/bin/env bash
# Builds the fuzz targets with clang (ASan + UBSan + libFuzzer) into a build tree of their own and
# runs them, starting from their seed corpora:
#   fuzz/run.sh [seconds]   explores: each target with a random seed for the given number of
#                           seconds (default 5); new inputs are kept in <dir>/fuzz/corpus/
#   fuzz/run.sh --fixed     the test command's run: each target under the fixed seeds and run
#                           counts of fuzz/CMakeLists.txt, the same result every time
# FUZZ_BUILD_DIR=<dir> (default build-fuzz-clang), FUZZ_JOBS=<n> (default: one per processor).
# Crashing inputs are written to <dir>/fuzz/artifacts/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
label=fuzz
seconds=5
case "${1:-}" in
  --fixed) label=fuzz_fixed ;;
  "") ;;
  *) seconds="$1" ;;
esac
build="${FUZZ_BUILD_DIR:-$root/build-fuzz-clang}"
command -v clang++ >/dev/null || { echo "fuzz/run.sh: clang++ is missing (scripts/bootstrap.sh installs it)" >&2; exit 1; }

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DVIREON_FUZZ=ON -DVIREON_BUILD_TESTS=OFF -DVIREON_FUZZ_SECONDS="$seconds" >/dev/null
targets=()
for dir in "$root"/fuzz/corpus/*/; do targets+=("fuzz_$(basename "$dir")"); done
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
cd "$build"
ctest --output-on-failure -L "^$label\$" -j "${FUZZ_JOBS:-$(nproc)}"
