#!/usr/bin/env bash
# Usage: npm_ci.sh DIR — installs DIR's npm packages (exact versions from its package-lock.json)
# into DIR/node_modules when they are missing or older than the lock file. For the tests' real
# peers (CTest fixtures run it). Safe to run concurrently and again: one run installs, the others
# wait for it and find it done; a failing `npm ci` is tried three times.
set -euo pipefail
dir="$(cd "$1" && pwd)"
cd "$dir"
stamp="node_modules/.package-lock.json"  # written by npm at the end of an install
installed() { [ -f "$stamp" ] && [ ! "package-lock.json" -nt "$stamp" ]; }
installed && exit 0
command -v npm >/dev/null 2>&1 || { echo "npm_ci.sh: npm is not installed (run scripts/bootstrap.sh)" >&2; exit 1; }
exec 9>"$dir/.npm-ci.lock"
flock 9
installed && exit 0
for attempt in 1 2 3; do
  if npm ci --no-audit --no-fund --loglevel=error; then
    touch "$stamp"
    exit 0
  fi
  echo "npm_ci.sh: npm ci failed in $dir (attempt $attempt)" >&2
  sleep $((attempt * 2))
done
exit 1
