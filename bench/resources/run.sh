#!/usr/bin/env bash
# Resources: start-up time to the listening line and idle resident memory (2 s after that line),
# mcp-vireon (127.0.0.1:7777, a prepared throw-away HOME, no browser) vs the MCP Inspector's proxy
# server (127.0.0.1, a free port, a token, no browser). Each is started $STARTS times (default 5)
# after one start not counted, taking turns; the figures are medians. Prints Markdown.
# Not part of CI; never fails on a number.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
starts="${STARTS:-5}"
idle_s=2
[ -n "${BENCH_NO_INSTALL:-}" ] || "$bench_root/bench/install.sh"
[ -n "${BENCH_NO_BUILD:-}" ] || bench_build_targets mcp-vireon
bench_init
bench_lock_7777

mkdir -p "$bench_work/home" "$bench_work/bin"
printf '#!/bin/sh\nexit 0\n' >"$bench_work/bin/xdg-open"; chmod +x "$bench_work/bin/xdg-open"
startup="$bench_root/bench/resources/startup.py"
ours() {
  HOME="$bench_work/home" PATH="$bench_work/bin:$PATH" NO_COLOR=1 \
    "$startup" "Vireon listening on" "$idle_s" SIGINT -- "$bench_build/mcp-vireon" 9>&-
}
theirs() {
  HOST=127.0.0.1 PORT="$(free_port)" MCP_PROXY_TOKEN="bench-$RANDOM$RANDOM" MCP_AUTO_OPEN_ENABLED=false \
    "$startup" "Proxy server listening on" "$idle_s" SIGTERM -- \
    "$bench_root/bench/inspector/node_modules/.bin/mcp-inspector-server" 9>&-
}
ours >/dev/null; theirs >/dev/null   # not counted: first start-ups fill caches
: >"$bench_work/ours"; : >"$bench_work/theirs"
for _ in $(seq "$starts"); do
  ours >>"$bench_work/ours"
  theirs >>"$bench_work/theirs"
done
med() { while read -r line; do field "$2" "$line"; done <"$bench_work/$1" | median; }
mb() { awk -v k="$1" 'BEGIN {printf "%.1f\n", k / 1024}'; }
o_ms="$(med ours startup_ms)"; t_ms="$(med theirs startup_ms)"
o_kb="$(med ours idle_rss_kb)"; t_kb="$(med theirs idle_rss_kb)"
echo "### Resources: mcp-vireon vs the MCP Inspector's proxy"
echo
echo "| measure | mcp-vireon | Inspector proxy | Inspector/vireon |"
echo "|---|---|---|---|"
echo "| start-up to the listening line (ms) | $(num "$o_ms" 1) | $(num "$t_ms" 1) | $(ratio "$t_ms" "$o_ms") |"
echo "| idle resident memory (MB) | $(mb "$o_kb") | $(mb "$t_kb") | $(ratio "$t_kb" "$o_kb") |"
echo
echo "Medians of $starts start-ups each (after one not counted); memory read ${idle_s} s after the listening line. Node $(node --version)."
