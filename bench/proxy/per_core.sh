#!/usr/bin/env bash
# Proxy cost per core, side by side in one run, all on loopback: the upstream is nginx with 2
# workers answering a fixed {"jsonrpc":"2.0","id":1,"result":{}}; it is reached direct, through
# nginx as a plain reverse proxy with 1 worker (keep-alive to the upstream, buffering off) and
# through mcp-vireon with VIREON_WORKER_THREADS=1. wrk posts {"jsonrpc":"2.0","id":1,"method":"ping"}
# on 1 and on 64 keep-alive connections. Each round measures every path in turn (interleaved);
# figures are medians of $ROUNDS rounds. Prints Markdown: p50 at 1 connection, the latency each
# proxy adds to the direct p50, throughput at 64 connections, the ratios of mcp-vireon to nginx, and
# the system calls each proxy makes per request at one connection (strace, after the timed rounds).
# With BASELINE_BUILD (a build directory holding another mcp-vireon, say one of main before a
# change) that executable is measured too, in the same rounds, as one more column. Both bind
# 127.0.0.1:7777, so each round starts the program it measures and stops it afterwards.
# With PIN=<proxy CPUs>:<upstream CPUs>:<wrk CPUs> (taskset CPU lists, say PIN=2:4,5:6,7) each
# side runs on its own CPUs in every round: the proxy under test, nginx's one worker and mcp-vireon
# alike, on the first list, the upstream nginx on the second and wrk on the third; both proxies get
# the same treatment, so the comparison stays fair while the rounds vary less (the scheduler no
# longer moves the proxy around or shares its CPU with the load generator). Unset: nothing pinned.
# Not part of CI; never fails on a number.
#
#   bench/proxy/per_core.sh      (bench/proxy/run.sh runs it after its own tables)
# Environment: BUILD_DIR (default build-bench/), ROUNDS (default 3), SECONDS_ONE / SECONDS_MANY
# (length of one wrk run at 1 / 64 connections, default 4 / 4), WRK_THREADS (wrk threads at 64
# connections, default 2), MCP_VIREON_LOG (default info), SYSCALL_REQUESTS (requests counted for the
# system-call row, default 5000; the row is left out when strace is missing).
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
secs_one="${SECONDS_ONE:-4}"
secs_many="${SECONDS_MANY:-4}"
wrk_threads="${WRK_THREADS:-2}"

[ -n "${BENCH_NO_INSTALL:-}" ] || "$bench_root/bench/install.sh"
[ -n "${BENCH_NO_BUILD:-}" ] || bench_build_targets mcp-vireon bench_proxy_loadgen
bench_init
bench_lock_7777

# nginx: a fixed answer (upstream, 2 workers) or a plain reverse proxy to it (1 worker).
start_nginx() {  # name, workers, port, location body, CPUs (empty: any)
  local dir="$bench_work/nginx-$1"
  mkdir -p "$dir"
  cat >"$dir/nginx.conf" <<CONF
worker_processes $2;
daemon off;
pid $dir/nginx.pid;
error_log $dir/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $dir/body;
  proxy_temp_path $dir/proxy;
  keepalive_requests 1000000;
  upstream answer { server 127.0.0.1:$up_port; keepalive 128; keepalive_requests 1000000; }
  server {
    listen 127.0.0.1:$3;
    location / { $4 }
  }
}
CONF
  # Started straight in the background (taskset execs it), so the pid tracked for the clean-up is
  # nginx's own master; a function run with & would leave nginx behind its subshell.
  local pin=(); [ -z "$5" ] || pin=(taskset -c "$5")
  "${pin[@]}" nginx -c "$dir/nginx.conf" -p "$dir" 9>&- &
  nginx_pid=$!
  bench_track "$!"
  for _ in $(seq 100); do (echo >"/dev/tcp/127.0.0.1/$3") 2>/dev/null && return 0; sleep 0.05; done
  echo "nginx ($1) did not start" >&2; cat "$dir/error.log" >&2; exit 1
}

pin_proxy="" pin_upstream="" pin_wrk=""
if [ -n "${PIN:-}" ]; then
  IFS=: read -r pin_proxy pin_upstream pin_wrk <<<"$PIN"
  [ -n "$pin_proxy" ] && [ -n "$pin_upstream" ] && [ -n "$pin_wrk" ] || { echo "PIN must be <proxy>:<upstream>:<wrk> CPU lists" >&2; exit 1; }
fi
on_cpus() { local cpus="$1"; shift; if [ -n "$cpus" ]; then taskset -c "$cpus" "$@"; else "$@"; fi; }

up_port="$(free_port)"
proxy_port="$(free_port)"
start_nginx upstream 2 "$up_port" \
  "default_type application/json; return 200 '{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}';" "$pin_upstream"
start_nginx proxy 1 "$proxy_port" \
  "proxy_pass http://answer; proxy_http_version 1.1; proxy_set_header Connection \"\"; proxy_buffering off;" "$pin_proxy"
nginx_proxy_pid=$nginx_pid
# The program a target runs (none for direct and nginx).
exe_of() {
  case $1 in
    vireon) echo "$bench_build/mcp-vireon" ;;
    baseline) echo "$bench_baseline/mcp-vireon" ;;
  esac
}

cat >"$bench_work/post.lua" <<'LUA'
wrk.method = "POST"
wrk.body = '{"jsonrpc":"2.0","id":1,"method":"ping"}'
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Accept"] = "application/json, text/event-stream"
LUA

url_of() {
  case $1 in
    direct) echo "http://127.0.0.1:$up_port/mcp" ;;
    nginx) echo "http://127.0.0.1:$proxy_port/mcp" ;;
    vireon | baseline) echo "http://127.0.0.1:7777/api/mcp-proxy?url=$(url_encode "http://127.0.0.1:$up_port/mcp")" ;;
  esac
}

# One wrk run: "p50_us=... rps=... errors=..." (p50 from wrk's latency distribution).
measure() {  # target, connections, threads, seconds
  local out
  out="$(on_cpus "$pin_wrk" wrk -t"$3" -c"$2" -d"$4"s --latency -s "$bench_work/post.lua" "$(url_of "$1")" 2>&1)" || true
  awk '
    $1 == "50%" { v = $2; u = v; sub(/[a-z]+$/, "", v); sub(/^[0-9.]+/, "", u)
                  p50 = (u == "us") ? v : (u == "ms") ? v * 1000 : (u == "s") ? v * 1e6 : v }
    $1 == "Requests/sec:" { rps = $2 }
    /Non-2xx or 3xx responses:/ { bad += $NF }
    /Socket errors:/ { gsub(/,/, ""); bad += $4 + $6 + $8 + $10 }
    END { printf "p50_us=%s rps=%s errors=%d\n", p50, rps, bad + 0 }' <<<"$out"
}

targets=(direct nginx vireon)
if [ -n "$bench_baseline" ]; then
  [ -x "$bench_baseline/mcp-vireon" ] || { echo "no mcp-vireon in BASELINE_BUILD=$bench_baseline" >&2; exit 1; }
  targets+=(baseline)
fi
declare -A R
for t in direct nginx; do measure "$t" 8 1 1 >/dev/null; done  # warm-up: connections, pools
load_before="$(cut -d" " -f1-3 /proc/loadavg)"
for round in $(seq "$bench_rounds"); do
  for t in "${targets[@]}"; do
    exe="$(exe_of "$t")"
    if [ -n "$exe" ]; then
      VIREON_WORKER_THREADS=1 VIREON_CPUS="$pin_proxy" start_vireon "$bench_work/home" "$exe"
      measure "$t" 8 1 1 >/dev/null  # warm-up: connections, pools
    fi
    R[$t.one.$round]="$(measure "$t" 1 1 "$secs_one")"
    R[$t.many.$round]="$(measure "$t" 64 "$wrk_threads" "$secs_many")"
    [ -z "$exe" ] || stop_pid "$vireon_pid" INT
  done
done
load_after="$(cut -d" " -f1-3 /proc/loadavg)"

# System calls per proxied request at one connection: strace -c -f on the proxy's process (nginx's
# one worker; mcp-vireon with all its threads) over a fixed count of JSON-RPC requests from the
# load generator, after the timed rounds (strace slows what it watches). "calls=<per request>".
syscall_requests="${SYSCALL_REQUESTS:-5000}"
count_syscalls() {  # target, pid, port, path
  local out="$bench_work/strace.$1" tracer
  strace -c -f -q -p "$2" -o "$out" 9>&- &
  tracer=$!
  sleep 0.5  # attached to every thread
  "$bench_build/bench_proxy_loadgen" rpc "$3" "$4" 1 "$syscall_requests" >/dev/null 2>>"$bench_work/loadgen.err" || true
  kill -INT "$tracer" 2>/dev/null || true
  wait "$tracer" 2>/dev/null || true
  awk -v n="$syscall_requests" '$NF == "total" { printf "calls=%.2f\n", $4 / n }' "$out"
}
declare -A S
if command -v strace >/dev/null 2>&1 && [ -x "$bench_build/bench_proxy_loadgen" ]; then
  vireon_path="/api/mcp-proxy?url=$(url_encode "http://127.0.0.1:$up_port/mcp")"
  S[nginx]="$(count_syscalls nginx "$(pgrep -P "$nginx_proxy_pid" | head -1)" "$proxy_port" /mcp)"
  for t in vireon baseline; do
    [[ " ${targets[*]} " == *" $t "* ]] || continue
    VIREON_WORKER_THREADS=1 VIREON_CPUS="$pin_proxy" start_vireon "$bench_work/home" "$(exe_of "$t")"
    S[$t]="$(count_syscalls "$t" "$vireon_pid" 7777 "$vireon_path")"
    stop_pid "$vireon_pid" INT
  done
fi

med() {  # target key field
  local r
  for r in $(seq "$bench_rounds"); do field "$3" "${R[$1.$2.$r]:-}"; done | median
}
added() { awk -v a="$(med "$1" one p50_us)" -v d="$(med direct one p50_us)" 'BEGIN {if (a == "" || d == "") print ""; else print a - d}'; }
cell_one() {  # target
  local p a
  p="$(num "$(med "$1" one p50_us)")"
  [ "$1" = direct ] && { echo "$p µs"; return; }
  a="$(added "$1")"
  echo "$p µs (+$(num "$a"))"
}
cell_many() { echo "$(num "$(med "$1" many rps)") req/s"; }

echo "### Proxy cost per core: mcp-vireon on 1 worker thread vs nginx on 1 worker"
echo
one_row="| 1 connection, p50 | $(cell_one direct) | $(cell_one nginx) | $(cell_one vireon) | added p50 $(ratio "$(added vireon)" "$(added nginx)")× nginx's |"
many_row="| 64 connections, throughput | $(cell_many direct) | $(cell_many nginx) | $(cell_many vireon) | $(ratio "$(med vireon many rps)" "$(med nginx many rps)") of nginx |"
calls_of() { field calls "${S[$1]:-}"; }
more_calls() {  # target: its calls per request less nginx's
  awk -v a="$(calls_of "$1")" -v n="$(calls_of nginx)" 'BEGIN {if (a == "" || n == "") print "n/a"; else printf "%+.2f\n", a - n}'
}
calls_row="| system calls per request, 1 connection | | $(calls_of nginx) | $(calls_of vireon) | $(more_calls vireon) on nginx's |"
if [ -n "$bench_baseline" ]; then
  echo "| measure | direct | nginx, 1 worker | mcp-vireon, 1 worker thread | mcp-vireon vs nginx | baseline, 1 worker thread | baseline vs nginx |"
  echo "|---|---|---|---|---|---|---|"
  echo "$one_row $(cell_one baseline) | added p50 $(ratio "$(added baseline)" "$(added nginx)")× nginx's |"
  echo "$many_row $(cell_many baseline) | $(ratio "$(med baseline many rps)" "$(med nginx many rps)") of nginx |"
  [ "${#S[@]}" -eq 0 ] || echo "$calls_row $(calls_of baseline) | $(more_calls baseline) on nginx's |"
else
  echo "| measure | direct | nginx, 1 worker | mcp-vireon, 1 worker thread | mcp-vireon vs nginx |"
  echo "|---|---|---|---|---|"
  echo "$one_row"
  echo "$many_row"
  [ "${#S[@]}" -eq 0 ] || echo "$calls_row"
fi
echo
echo "Upstream: nginx, 2 workers, fixed JSON answer; wrk posting a JSON-RPC ping ($secs_one s at 1 connection, $secs_many s at 64 connections with $wrk_threads wrk threads, per path and round); mcp-vireon log filter ${MCP_VIREON_LOG:-info}; load average before: $load_before, after: $load_after${PIN:+; pinned (proxy:upstream:wrk CPUs) $PIN}."
[ -z "$bench_baseline" ] || echo "Baseline: $bench_baseline/mcp-vireon, measured in the same rounds."
[ "${#S[@]}" -eq 0 ] || echo "System calls: strace -c -f over $syscall_requests JSON-RPC requests on one connection (bench_proxy_loadgen), every thread of the proxy's process counted, after the timed rounds."
fails="$(nonzero_figures errors)"
[ -z "$fails" ] || echo "Failed requests (path.measure.round:count):$fails"
