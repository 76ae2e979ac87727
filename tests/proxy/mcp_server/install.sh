#!/usr/bin/env bash
# Installs the real MCP server that the proxy's tests talk to (exact versions from
# package-lock.json) into node_modules/ beside this script, when it is not there yet.
# Safe to run concurrently and again: one run installs, the others wait and find it done.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"
marker="node_modules/@modelcontextprotocol/server-everything/package.json"
installed() { [ -f "$marker" ] && [ node_modules/.package-lock.json -nt package-lock.json ]; }
installed && exit 0
command -v npm >/dev/null 2>&1 || { echo "install.sh: npm is not installed (run scripts/bootstrap.sh)" >&2; exit 1; }
exec 9>"$here/.install.lock"
flock 9
installed && exit 0
for attempt in 1 2 3; do
  if npm ci --no-audit --no-fund --loglevel=error; then
    installed && exit 0
    touch node_modules/.package-lock.json
    exit 0
  fi
  echo "install.sh: npm ci failed (attempt $attempt)" >&2
  sleep $((attempt * 2))
done
exit 1
