#!/usr/bin/env bash
# Tunnel benchmark: direct vs through the stand-in relay, small JSON-RPC exchanges at 1 and 64
# clients and a 20 MB event stream, in two set-ups: the program as users run it (mcp-vireon and the
# stand-in relay as processes of their own, the tunnel started through the program's API; the
# upstream and the client in tunnel_bench), and everything in one process (tunnel_bench: upstream,
# relay, tunnel and client on one io_context). Each figure is the median of $ROUNDS runs (default
# 3). Prints Markdown. With BASELINE_BUILD (a build directory holding another tunnel_bench, say one
# of main before a change) that one runs too, in the same rounds, as more columns; its programs
# (mcp-vireon-local-relay and vireon-relay-standin) come from BASELINE_PROGRAMS when given, else
# from BASELINE_BUILD, and are measured by this build's tunnel_bench.
# The program binds 127.0.0.1:7777: run this in a network namespace of its own (see README).
# Not part of CI; never fails on a number.
# Environment: BUILD_DIR (default build-bench/), ROUNDS, TUNNEL_ONE / TUNNEL_MANY (requests at
# 1 / 64 clients, default 200 / 2000), STREAM_MB (default 20).
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
one="${TUNNEL_ONE:-200}"
many="${TUNNEL_MANY:-2000}"
stream_mb="${STREAM_MB:-20}"
[ -n "${BENCH_NO_BUILD:-}" ] || bench_build_targets tunnel_bench mcp-vireon-local-relay vireon-relay-standin
bench_init

declare -A R
stream_note=""
run() {  # build, key, tunnel_bench arguments; keeps each output line under R[key.path.round]
  local build="$1" key="$2" line rc; shift 2
  # (in a subshell whose own stderr is discarded, so that a crash is reported here and not by bash)
  rc="$( { "$build/tunnel_bench" "$@" >"$bench_work/out" 2>"$bench_work/err" 9>&-; echo $?; } 2>/dev/null )"
  while read -r line; do R[$key.${line%% *}.$round]="$line"; done <"$bench_work/out"
  if [ "$rc" -gt 128 ]; then
    stream_note+=" $key round $round: tunnel_bench died of signal $((rc - 128)) ($(tail -1 "$bench_work/err"))."
  elif [ "$rc" -ne 0 ]; then
    stream_note+=" $key round $round: tunnel_bench exited with $rc ($(tail -1 "$bench_work/err"))."
  fi
}
builds=("$bench_build")
programs=("$bench_build")
prefixes=("")
if [ -n "$bench_baseline" ]; then
  [ -x "$bench_baseline/tunnel_bench" ] || { echo "no tunnel_bench in BASELINE_BUILD=$bench_baseline" >&2; exit 1; }
  base_programs="${BASELINE_PROGRAMS:-$bench_baseline}"
  for exe in mcp-vireon-local-relay vireon-relay-standin; do
    [ -x "$base_programs/$exe" ] || { echo "no $exe in ${BASELINE_PROGRAMS:+BASELINE_PROGRAMS}${BASELINE_PROGRAMS:-BASELINE_BUILD}=$base_programs" >&2; exit 1; }
  done
  builds+=("$bench_baseline")
  programs+=("$base_programs")
  prefixes+=("base-")
fi
bench_lock_7777
for round in $(seq "$bench_rounds"); do
  for i in "${!builds[@]}"; do
    b="${builds[$i]}" p="${prefixes[$i]}" own=(--programs "${programs[$i]}")
    run "$bench_build" "${p}proc-one" --part exchanges --concurrency 1 --requests "$one" "${own[@]}"
    run "$bench_build" "${p}proc-many" --part exchanges --concurrency 64 --requests "$many" "${own[@]}"
    run "$bench_build" "${p}proc-stream" --part stream --stream-mb "$stream_mb" "${own[@]}"
    run "$b" "${p}one" --part exchanges --concurrency 1 --requests "$one"
    run "$b" "${p}many" --part exchanges --concurrency 64 --requests "$many"
    run "$b" "${p}stream" --part stream --stream-mb "$stream_mb"
  done
done

med() {  # key path field
  local r
  for r in $(seq "$bench_rounds"); do
    if [ "$(field failures "${R[$1.$2.$r]:-}")" = 0 ]; then field "$3" "${R[$1.$2.$r]}"; fi
  done | median
}
row() {  # label key field decimals
  local d t bd bt
  d="$(med "$2" direct "$3")"; t="$(med "$2" tunnel "$3")"
  printf '| %s | %s | %s | %s |' "$1" "$(num "$d" "$4")" "$(num "$t" "$4")" "$(ratio "$t" "$d")"
  if [ -n "$bench_baseline" ]; then
    bd="$(med "base-$2" direct "$3")"; bt="$(med "base-$2" tunnel "$3")"
    printf ' %s | %s | %s |' "$(num "$bd" "$4")" "$(num "$bt" "$4")" "$(ratio "$bt" "$bd")"
  fi
  echo
}
table_head() {
  if [ -n "$bench_baseline" ]; then
    echo "| measure | direct | tunnel | tunnel/direct | baseline direct | baseline tunnel | baseline tunnel/direct |"
    echo "|---|---|---|---|---|---|---|"
  else
    echo "| measure | direct | tunnel | tunnel/direct |"
    echo "|---|---|---|---|"
  fi
}
rows() {  # key prefix
  row "JSON-RPC POST, 1 client, p50 (ms)" "${1}one" p50_ms 2
  row "JSON-RPC POST, 1 client, p99 (ms)" "${1}one" p99_ms 2
  row "JSON-RPC POST, 1 client, throughput (req/s)" "${1}one" rps 0
  row "JSON-RPC POST, 64 clients, p50 (ms)" "${1}many" p50_ms 2
  row "JSON-RPC POST, 64 clients, p99 (ms)" "${1}many" p99_ms 2
  row "JSON-RPC POST, 64 clients, throughput (req/s)" "${1}many" rps 0
  row "$stream_mb MB event stream (MB/s)" "${1}stream" mb_per_s 1
}
echo "### Tunnel: direct vs through the stand-in relay, the program and the relay as processes"
echo
table_head
rows proc-
echo
echo "### Tunnel: direct vs through the stand-in relay, all in one process (4 threads)"
echo
table_head
rows ""
echo
echo "Requests per round: $one at 1 client, $many at 64 clients; the relay link carries every answer byte Base64-encoded, so a link-bound tunnel reaches 0.75 of the direct stream rate."
[ -z "$bench_baseline" ] || echo "Baseline: $bench_baseline/tunnel_bench and the programs in $base_programs, run in the same rounds."
[ -z "$stream_note" ] || echo "Not measured:$stream_note"
