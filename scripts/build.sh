#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR). Extra arguments go to cmake.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
prefixes=()
# Homebrew keeps curl and OpenSSL 3 out of its common prefix (macOS has older ones of its own).
if [ "$(uname -s)" = Darwin ] && command -v brew >/dev/null 2>&1; then
  prefixes=("-DCMAKE_PREFIX_PATH=$(brew --prefix curl);$(brew --prefix openssl@3)")
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  ${prefixes[@]+"${prefixes[@]}"} "$@" >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN)"
