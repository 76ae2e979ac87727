#!/usr/bin/env bash
# Cost growth of the run-results listing: GET /api/vireon/run-results on the real mcp-vireon
# (127.0.0.1:7777) over a data directory of 10, 1,000 and 10,000 stored run results (about 1 KB
# each, in the page cache), the whole listing and one page of a single run (limit=1: every file is
# still read and summarised). Per round each store gets a fresh start of the program and
# $LISTINGS timed listings (default 10) after one not counted; the figures are medians over
# $ROUNDS rounds (default 3). Prints Markdown. Not part of CI; never fails on a number.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
listings="${LISTINGS:-10}"
counts=(${COUNTS:-10 1000 10000})
[ -n "${BENCH_NO_INSTALL:-}" ] || "$bench_root/bench/install.sh"
[ -n "${BENCH_NO_BUILD:-}" ] || bench_build_targets mcp-vireon
bench_init
helper="$bench_root/bench/run_results/listing.py"
for n in "${counts[@]}"; do "$helper" fill "$bench_work/home-$n/.mcp-vireon" "$n"; done
bench_lock_7777

declare -A R
for round in $(seq "$bench_rounds"); do
  for n in "${counts[@]}"; do
    start_vireon "$bench_work/home-$n"
    "$helper" time 7777 1 >/dev/null
    R[$n.all.$round]="$("$helper" time 7777 "$listings")"
    R[$n.one.$round]="$("$helper" time 7777 "$listings" "?limit=1")"
    stop_pid "$vireon_pid" INT
  done
done
med() { local r; for r in $(seq "$bench_rounds"); do field "$3" "${R[$1.$2.$r]:-}"; done | median; }
first="${counts[0]}"
echo "### Cost growth: listing the run results (GET /api/vireon/run-results)"
echo
echo "| stored run results | whole listing (ms) | per run result (µs) | answer (KB) | limit=1 (ms) | limit=1 per run result (µs) | whole listing / $first runs |"
echo "|---|---|---|---|---|---|---|"
base="$(med "$first" all ms_p50)"
for n in "${counts[@]}"; do
  all="$(med "$n" all ms_p50)"; one="$(med "$n" one ms_p50)"; bytes="$(med "$n" all bytes)"
  per() { awk -v m="$1" -v n="$n" 'BEGIN {printf "%.1f\n", m * 1000 / n}'; }
  printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$n" "$(num "$all" 2)" "$(per "$all")" \
    "$(awk -v b="$bytes" 'BEGIN {printf "%.0f\n", b / 1024}')" "$(num "$one" 2)" "$(per "$one")" "$(ratio "$all" "$base")"
done
echo
echo "Medians of $bench_rounds rounds of $listings listings each, on one kept-alive connection; the documents are about 1 KB each and in the page cache."
