#!/usr/bin/env bash
# Tunnel benchmark: direct vs through the stand-in relay (tunnel_bench: upstream, relay, tunnel and
# client in one process on loopback), small JSON-RPC exchanges at 1 and 64 clients and a 20 MB
# event stream. Each figure is the median of $ROUNDS runs (default 3). Prints Markdown.
# Not part of CI; never fails on a number.
# Environment: BUILD_DIR (default build-bench/), ROUNDS, TUNNEL_ONE / TUNNEL_MANY (requests at
# 1 / 64 clients, default 200 / 2000), STREAM_MB (default 20).
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
one="${TUNNEL_ONE:-200}"
many="${TUNNEL_MANY:-2000}"
stream_mb="${STREAM_MB:-20}"
[ -n "${BENCH_NO_BUILD:-}" ] || bench_build_targets tunnel_bench
bench_init

declare -A R
stream_note=""
run() {  # key, tunnel_bench arguments; keeps each output line under R[key.path.round]
  local key="$1" line rc; shift
  # (in a subshell whose own stderr is discarded, so that a crash is reported here and not by bash)
  rc="$( { "$bench_build/tunnel_bench" "$@" >"$bench_work/out" 2>"$bench_work/err" 9>&-; echo $?; } 2>/dev/null )"
  while read -r line; do R[$key.${line%% *}.$round]="$line"; done <"$bench_work/out"
  if [ "$rc" -gt 128 ]; then
    stream_note+=" $key round $round: tunnel_bench died of signal $((rc - 128)) ($(tail -1 "$bench_work/err"))."
  elif [ "$rc" -ne 0 ]; then
    stream_note+=" $key round $round: tunnel_bench exited with $rc ($(tail -1 "$bench_work/err"))."
  fi
}
for round in $(seq "$bench_rounds"); do
  run one --part exchanges --concurrency 1 --requests "$one"
  run many --part exchanges --concurrency 64 --requests "$many"
  run stream --part stream --stream-mb "$stream_mb"
done

med() {  # key path field
  local r
  for r in $(seq "$bench_rounds"); do
    if [ "$(field failures "${R[$1.$2.$r]:-}")" = 0 ]; then field "$3" "${R[$1.$2.$r]}"; fi
  done | median
}
row() {  # label key field decimals
  local d t
  d="$(med "$2" direct "$3")"; t="$(med "$2" tunnel "$3")"
  printf '| %s | %s | %s | %s |\n' "$1" "$(num "$d" "$4")" "$(num "$t" "$4")" "$(ratio "$t" "$d")"
}
echo "### Tunnel: direct vs through the stand-in relay"
echo
echo "| measure | direct | tunnel | tunnel/direct |"
echo "|---|---|---|---|"
row "JSON-RPC POST, 1 client, p50 (ms)" one p50_ms 2
row "JSON-RPC POST, 1 client, p99 (ms)" one p99_ms 2
row "JSON-RPC POST, 1 client, throughput (req/s)" one rps 0
row "JSON-RPC POST, 64 clients, p50 (ms)" many p50_ms 2
row "JSON-RPC POST, 64 clients, p99 (ms)" many p99_ms 2
row "JSON-RPC POST, 64 clients, throughput (req/s)" many rps 0
row "$stream_mb MB event stream (MB/s)" stream mb_per_s 1
echo
echo "Requests per round: $one at 1 client, $many at 64 clients; the relay link carries every answer byte Base64-encoded, so a link-bound tunnel reaches 0.75 of the direct stream rate."
[ -z "$stream_note" ] || echo "Not measured:$stream_note"
