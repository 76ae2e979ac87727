#!/usr/bin/env bash
# Proxy benchmark, all on loopback, side by side in one run: one MCP upstream (bench_upstream /mcp)
# reached direct, through our proxy (the real mcp-vireon on 127.0.0.1:7777, throw-away HOME, no
# browser), through nginx as a plain reverse proxy, and through the MCP Inspector's proxy (an MCP
# client itself, so every connection first opens an MCP session; the same is done on every path).
# Measures small JSON-RPC exchanges ("tools/list") at 1 and 64 clients, a streamed tool call (time
# to its first event, whether its progress notifications arrive on the POST stream in order), a
# 50 MB buffered answer, and the proxies' resident memory under the load; then the cost per core
# (bench/proxy/per_core.sh: mcp-vireon on 1 worker thread vs nginx on 1 worker). Prints Markdown.
# Every figure is the median of $ROUNDS rounds (default 3); the targets take turns within a round.
# Not part of CI; never fails on a number.
#
#   bench/proxy/run.sh           (bench/report.sh runs it with the other parts)
# Environment: BUILD_DIR (default build-bench/), ROUNDS, THREADS (our worker threads; default one
# per processor, as the program runs), RPC_ONE / RPC_MANY (requests at 1 / 64 clients, default
# 2000 / 20000; the Inspector's proxy, much slower, gets a quarter), TOOL_N (tool calls, 50),
# TARGETS (the paths measured, default "direct vireon nginx inspector"; direct is always measured).
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
rpc_one="${RPC_ONE:-2000}"
rpc_many="${RPC_MANY:-20000}"
tool_n="${TOOL_N:-50}"
big_n="${BIG_N:-3}"
steps=3 step_ms=5   # the streamed tool call: 3 progress notifications and the result, one per 5 ms
threads="${THREADS:-$(nproc)}"

[ -n "${BENCH_NO_INSTALL:-}" ] || "$bench_root/bench/install.sh"
[ -n "${BENCH_NO_BUILD:-}" ] || bench_build_targets bench_proxy_loadgen bench_proxy_upstream mcp-vireon
bench_init
bench_lock_7777

start_tool upstream "$bench_build/bench_proxy_upstream" 4 "$steps" "$step_ms"
up_port=$started_port
upstream_url="http://127.0.0.1:$up_port/mcp"
all_targets=(direct vireon nginx inspector)
targets=(direct)
for t in ${TARGETS:-${all_targets[*]}}; do [ "$t" = direct ] || targets+=("$t"); done
measured() { [[ " ${targets[*]} " == *" $1 "* ]]; }
vireon_pid="" inspector_pid=""
if measured vireon; then VIREON_WORKER_THREADS="$threads" start_vireon "$bench_work/home"; fi
if measured inspector; then start_inspector; fi

nginx_port="$(free_port)"
mkdir -p "$bench_work/nginx"
cat >"$bench_work/nginx/nginx.conf" <<CONF
worker_processes auto;
daemon off;
pid $bench_work/nginx/nginx.pid;
error_log $bench_work/nginx/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $bench_work/nginx/body;
  proxy_temp_path $bench_work/nginx/proxy;
  keepalive_requests 1000000;
  upstream mcp { server 127.0.0.1:$up_port; keepalive 128; keepalive_requests 1000000; }
  server {
    listen 127.0.0.1:$nginx_port;
    location / {
      proxy_pass http://mcp;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_buffering off;
    }
  }
}
CONF
if measured nginx; then
  nginx -c "$bench_work/nginx/nginx.conf" -p "$bench_work/nginx" 9>&- &
  bench_track "$!"
  for _ in $(seq 100); do (echo >"/dev/tcp/127.0.0.1/$nginx_port") 2>/dev/null && break; sleep 0.05; done
fi

port_of() {
  case $1 in direct) echo "$up_port" ;; vireon) echo 7777 ;; nginx) echo "$nginx_port" ;; inspector) echo "$inspector_port" ;; esac
}
path_of() {  # target, upstream path
  case $1 in
    vireon) echo "/api/mcp-proxy?url=$(url_encode "http://127.0.0.1:$up_port$2")" ;;
    inspector) echo "/mcp?url=$(url_encode "http://127.0.0.1:$up_port$2")&transportType=streamable-http" ;;
    *) echo "$2" ;;
  esac
}
scale_of() { if [ "$1" = inspector ]; then echo 4; else echo 1; fi; }
lg() {  # mode target args...
  local mode="$1" t="$2"; shift 2
  local extra=(--session)
  [ "$t" = inspector ] && extra+=(-H "X-MCP-Proxy-Auth: Bearer $inspector_token")
  "$bench_build/bench_proxy_loadgen" "$mode" "$(port_of "$t")" "$(path_of "$t" "${path:-/mcp}")" "$@" "${extra[@]}" \
    2>>"$bench_work/loadgen.err" || true
}

load_before="$(cut -d" " -f1-3 /proc/loadavg)"
sleep 1
declare -A R
R[vireon.idle_rss]="$(rss_kb "$vireon_pid" 2>/dev/null || true)"
R[inspector.idle_rss]="$(rss_kb "$inspector_pid" 2>/dev/null || true)"
for t in "${targets[@]}"; do lg rpc "$t" 8 1000 >/dev/null; lg tool "$t" 5 "$steps" >/dev/null; done  # warm-up
( while sleep 0.05; do echo "$(rss_kb "$vireon_pid" 2>/dev/null) $(rss_kb "$inspector_pid" 2>/dev/null)"; done ) >"$bench_work/rss.txt" 2>/dev/null &
sampler=$!
bench_track "$sampler"
for round in $(seq "$bench_rounds"); do
  for t in "${targets[@]}"; do
    s="$(scale_of "$t")"
    R[$t.one.$round]="$(lg rpc "$t" 1 $((rpc_one / s)))"
    R[$t.many.$round]="$(lg rpc "$t" 64 $((rpc_many / s)))"
    R[$t.tool.$round]="$(lg tool "$t" "$tool_n" "$steps")"
  done
done
kill "$sampler" 2>/dev/null || true
R[vireon.load_rss]="$(awk '{print $1}' "$bench_work/rss.txt" | sort -n | tail -1)"
R[inspector.load_rss]="$(awk '{print $2}' "$bench_work/rss.txt" | sort -n | tail -1)"
for round in $(seq "$bench_rounds"); do
  for t in direct vireon nginx; do measured "$t" || continue; R[$t.big.$round]="$(path=/big lg big "$t" "$big_n")"; done
done

med() {  # target key field
  local r
  for r in $(seq "$bench_rounds"); do field "$3" "${R[$1.$2.$r]:-}"; done | median
}
sum() {  # target key field
  local r
  for r in $(seq "$bench_rounds"); do field "$3" "${R[$1.$2.$r]:-}"; done | awk '{s+=$1} END {print s+0}'
}
row() {  # label key field [scale divisor] [decimals]
  local div="${4:-1}" dec="${5:-0}" t d v cells=() ratios=()
  d="$(med direct "$2" "$3")"
  for t in "${all_targets[@]}"; do
    v="$(med "$t" "$2" "$3")"
    [ -n "$v" ] && v="$(awk -v v="$v" -v q="$div" 'BEGIN {print v / q}')"
    cells+=("$(num "$v" "$dec")")
    [ "$t" = direct ] || ratios+=("$(ratio "$(med "$t" "$2" "$3")" "$d")")
  done
  printf '| %s | %s | %s | %s | %s | %s | %s | %s |\n' "$1" "${cells[@]}" "${ratios[@]}"
}
progress_cell() {  # target: notifications seen / sent, and calls with all of them in order before the result
  local seen sent calls ordered
  seen="$(sum "$1" tool progress_seen)"; sent="$(sum "$1" tool progress_sent)"
  ordered="$(sum "$1" tool in_order_calls)"; calls="$(sum "$1" tool calls)"
  [ "$sent" -gt 0 ] || { echo "-"; return; }
  if [ "$ordered" = "$calls" ]; then echo "yes ($seen/$sent)"; else echo "no: $seen/$sent seen, $ordered/$calls calls whole and in order"; fi
}
mb() { awk -v k="$1" 'BEGIN {if (k == "") print "-"; else printf "%.1f\n", k / 1024}'; }

echo "### Proxy: direct vs mcp-vireon vs nginx vs the MCP Inspector's proxy"
echo
echo "| measure | direct | mcp-vireon | nginx | Inspector proxy | vireon/direct | nginx/direct | Inspector/direct |"
echo "|---|---|---|---|---|---|---|---|"
row "tools/list, 1 client, p50 (µs)" one p50_us
row "tools/list, 1 client, p99 (µs)" one p99_us
row "tools/list, 1 client, throughput (req/s)" one rps
row "tools/list, 64 clients, p50 (µs)" many p50_us
row "tools/list, 64 clients, p99 (µs)" many p99_us
row "tools/list, 64 clients, throughput (req/s)" many rps
row "streamed tools/call, first event p50 (ms)" tool first_event_p50_us 1000 2
row "streamed tools/call, first event p99 (ms)" tool first_event_p99_us 1000 2
row "streamed tools/call, result p50 (ms)" tool result_p50_us 1000 2
row "50 MB buffered answer (MB/s)" big mb_per_s
printf '| progress notifications on the POST stream, in order | %s | %s | %s | %s | | | |\n' \
  "$(progress_cell direct)" "$(progress_cell vireon)" "$(progress_cell nginx)" "$(progress_cell inspector)"
printf '| resident memory idle / peak under the load (MB) | - | %s / %s | - | %s / %s | | | |\n' \
  "$(mb "${R[vireon.idle_rss]}")" "$(mb "${R[vireon.load_rss]}")" "$(mb "${R[inspector.idle_rss]}")" "$(mb "${R[inspector.load_rss]}")"
echo
added() { awk -v a="$(med "$1" one p50_us)" -v d="$(med direct one p50_us)" 'BEGIN {if (a == "") print "-"; else printf "%.0f µs\n", a - d}'; }
echo "Added p50 latency at 1 client: mcp-vireon $(added vireon), nginx $(added nginx), Inspector proxy $(added inspector)."
echo "The upstream sends the tool call's $steps progress notifications and its result one every $step_ms ms, so the first event leaves it after $step_ms ms."
echo "Requests per round: $rpc_one at 1 client, $rpc_many at 64 clients, $tool_n tool calls (the Inspector's proxy: a quarter of the exchanges)."
echo "Every path opens an MCP session per connection first (not timed). mcp-vireon: $threads worker threads, log filter ${MCP_VIREON_LOG:-info}; nginx without buffering; load average before: $load_before."
fails="$(nonzero_figures failures)"
[ -z "$fails" ] || echo "Failed requests (round:count):$fails; first loadgen errors: $(head -3 "$bench_work/loadgen.err" | tr '\n' ' ')"

# The per-core comparison runs its own programs: ours on one worker thread takes 127.0.0.1:7777.
if measured vireon; then stop_pid "$vireon_pid" INT; fi
exec 9>&-
echo
BENCH_NO_INSTALL=1 BENCH_NO_BUILD=1 "$(dirname "$0")/per_core.sh"
