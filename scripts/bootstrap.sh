#!/usr/bin/env bash
# Installs every package that building, running and testing need: Debian packages with apt-get,
# or on macOS Homebrew formulae (Homebrew itself and Xcode's command line tools, which bring the
# compiler, must be there already). Safe to run again: packages already present are left alone.
set -euo pipefail

if [ "$(uname -s)" = Darwin ]; then
  formulae=(cmake ninja boost curl openssl@3 nlohmann-json fmt googletest node)
  if ! command -v brew >/dev/null 2>&1; then
    echo "bootstrap: Homebrew is needed on macOS (https://brew.sh)" >&2
    exit 1
  fi
  missing=()
  for f in "${formulae[@]}"; do
    brew list --formula "$f" >/dev/null 2>&1 || missing+=("$f")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    brew install "${missing[@]}"
  fi
  exit 0
fi

packages=(
  build-essential g++ cmake ninja-build pkg-config git
  libboost1.81-all-dev libboost-url1.81-dev
  libcurl4-openssl-dev libssl-dev ca-certificates
  nlohmann-json3-dev libfmt-dev
  libgtest-dev libgmock-dev
  clang libclang-rt-14-dev clang-format
  nodejs
  chromium
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# npm ships inside some builds of the nodejs package; Debian splits it out.
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
