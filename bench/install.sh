#!/usr/bin/env bash
# What the benchmarks need beyond the build, installed only by the benchmarks (never by the tests):
# Debian's nginx (a plain reverse proxy to compare with; its own service is kept from starting,
# the benchmark starts nginx itself on loopback), wrk (the load of the per-core comparison),
# python3 (small timing helpers), strace (the system calls per request), and the MCP
# Inspector's npm packages at the exact versions of bench/inspector/package-lock.json.
set -euo pipefail
exec >&2  # progress only; the benchmarks print their tables on standard output
root="$(cd "$(dirname "$0")/.." && pwd)"
missing=()
command -v nginx >/dev/null 2>&1 || [ -x /usr/sbin/nginx ] || missing+=(nginx-light)
command -v wrk >/dev/null 2>&1 || missing+=(wrk)
command -v python3 >/dev/null 2>&1 || missing+=(python3)
command -v strace >/dev/null 2>&1 || missing+=(strace)
if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  policy=/usr/sbin/policy-rc.d
  own_policy=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
    $SUDO chmod +x "$policy"
    own_policy=1
  fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  if [ "$own_policy" = 1 ]; then $SUDO rm -f "$policy"; fi
fi
"$root/tests/support/npm_ci.sh" "$root/bench/inspector" >&2
