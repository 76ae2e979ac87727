#!/usr/bin/env bash
# Proxy benchmark: small JSON-RPC POSTs (1 and 64 concurrent clients), time to the first event of an
# event stream, and a 50 MB buffered answer, sent direct to an upstream, through our proxy and
# through nginx as a plain reverse proxy, all on loopback; plus the proxy's resident memory idle
# and under load. Prints a table with ratios to direct. Not part of CI; never fails on a number.
#
#   bench/proxy/run.sh            the proxy inside the program itself (mcp-vireon on 127.0.0.1:7777,
#                                 started with a throw-away HOME and no browser)
#   IN_PROCESS=1 bench/proxy/run.sh   the route on the router and server in a bench binary instead
# BUILD_DIR defaults to build-bench/; THREADS sets the proxy's worker threads (default: one per
# processor, as the program runs).
set -euo pipefail
[ -n "${BENCH_TRACE:-}" ] && set -x
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build-bench}"
rpc_one="${RPC_ONE:-3000}"          # requests with one client
rpc_many="${RPC_MANY:-32000}"       # requests with 64 clients (500 each)
ttfe_n="${TTFE_N:-100}"
big_n="${BIG_N:-3}"
rounds="${ROUNDS:-3}"
threads="${THREADS:-$(nproc)}"   # worker threads of the proxy (the program runs one per processor)

"$root/bench/proxy/install.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVIREON_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target bench_proxy_loadgen bench_proxy_upstream bench_proxy_server mcp-vireon >/dev/null

work="$(mktemp -d)"
pids=()
cleanup() {
  [ -n "${program_pid:-}" ] && kill -INT "$program_pid" 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Starts "$@" with standard input held open; waits for its "port=N" line; sets $started_port, $started_pid.
start() {
  local name="$1"; shift
  mkfifo "$work/$name.in"
  "$@" <"$work/$name.in" >"$work/$name.out" 2>"$work/$name.err" &
  started_pid=$!
  pids+=("$started_pid")
  exec {fd}>"$work/$name.in"
  for _ in $(seq 100); do
    if grep -q '^port=' "$work/$name.out"; then break; fi
    sleep 0.05
  done
  started_port="$(sed -n 's/^port=//p' "$work/$name.out")"
  [ -n "$started_port" ] || { echo "$name did not start" >&2; cat "$work/$name.err" >&2; exit 1; }
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }

start upstream "$build/bench_proxy_upstream" 4
up_port=$started_port
export MCP_VIREON_LOG="${MCP_VIREON_LOG:-info}" NO_COLOR=1
if [ -n "${IN_PROCESS:-}" ]; then
  start proxy "$build/bench_proxy_server" "$threads"
  proxy_port=$started_port
  proxy_pid=$started_pid
  proxy_kind="in-process bench server"
else
  if (echo >/dev/tcp/127.0.0.1/7777) 2>/dev/null; then echo "127.0.0.1:7777 is in use; stop that first" >&2; exit 1; fi
  mkdir -p "$work/home" "$work/bin"
  printf '#!/bin/sh\nexit 0\n' >"$work/bin/xdg-open"; chmod +x "$work/bin/xdg-open"
  HOME="$work/home" PATH="$work/bin:$PATH" VIREON_WORKER_THREADS="$threads" "$build/mcp-vireon" \
    </dev/null >"$work/program.out" 2>"$work/program.err" &
  program_pid=$!
  for _ in $(seq 200); do grep -q "listening on" "$work/program.out" 2>/dev/null && break; sleep 0.05; done
  grep -q "listening on" "$work/program.out" || { echo "mcp-vireon did not start" >&2; cat "$work/program.err" >&2; exit 1; }
  proxy_port=7777
  proxy_pid=$program_pid
  proxy_kind="mcp-vireon"
fi

nginx_port="$(free_port)"
mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes auto;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  keepalive_requests 1000000;
  upstream mcp { server 127.0.0.1:$up_port; keepalive 128; keepalive_requests 1000000; }
  server {
    listen 127.0.0.1:$nginx_port;
    location / {
      proxy_pass http://mcp;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
    }
  }
}
CONF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
pids+=("$!")
for _ in $(seq 100); do (echo >"/dev/tcp/127.0.0.1/$nginx_port") 2>/dev/null && break; sleep 0.05; done

enc() { python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$1"; }
via_proxy() { echo "/api/mcp-proxy?url=$(enc "http://127.0.0.1:$up_port$1")"; }
lg="$build/bench_proxy_loadgen"
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" <<<"$2"; }

load_before="$(cut -d" " -f1-3 /proc/loadavg)"
sleep 0.5
idle_rss="$(rss_kb "$proxy_pid")"

# Each figure is the median of $rounds rounds; the targets take turns within a round, so that a
# busy machine weighs on all of them alike.
declare -A R
port_of() { case $1 in direct) echo "$up_port" ;; proxy) echo "$proxy_port" ;; nginx) echo "$nginx_port" ;; esac; }
path_of() { if [ "$1" = proxy ]; then via_proxy "$2"; else echo "$2"; fi; }
for t in direct proxy nginx; do "$lg" rpc "$(port_of $t)" "$(path_of $t /rpc)" 8 2000 >/dev/null; done  # warm-up
( while sleep 0.05; do rss_kb "$proxy_pid"; done ) >"$work/rss.txt" &
sampler=$!
for round in $(seq "$rounds"); do
  for t in direct proxy nginx; do
    R[$t.one.$round]="$("$lg" rpc "$(port_of $t)" "$(path_of $t /rpc)" 1 "$rpc_one")"
    R[$t.many.$round]="$("$lg" rpc "$(port_of $t)" "$(path_of $t /rpc)" 64 "$rpc_many")"
    R[$t.ttfe.$round]="$("$lg" ttfe "$(port_of $t)" "$(path_of $t /sse)" "$ttfe_n")"
  done
done
kill "$sampler" 2>/dev/null || true
wait "$sampler" 2>/dev/null || true
for round in $(seq "$rounds"); do
  for t in direct proxy; do R[$t.big.$round]="$("$lg" big "$(port_of $t)" "$(path_of $t /big)" "$big_n")"; done
done
load_rss="$(sort -n "$work/rss.txt" | tail -1)"
big_rss="$(rss_kb "$proxy_pid")"

ratio() { python3 -c "import sys; a,b=float(sys.argv[1]),float(sys.argv[2]); print(f'{a/b:.2f}' if b else '-')" "$1" "$2"; }
# The median over the rounds of one field of one measurement of one target.
med() {
  local vals=() r v
  for r in $(seq "$rounds"); do v="$(field "$3" "${R[$1.$2.$r]:-}")"; [ -n "$v" ] && vals+=("$v"); done
  [ "${#vals[@]}" -gt 0 ] || return 0
  printf '%s\n' "${vals[@]}" | sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'
}
row() {  # label unit key field
  local d p n
  d="$(med direct "$3" "$4")"; p="$(med proxy "$3" "$4")"; n="$(med nginx "$3" "$4")"
  printf '%-34s %12s %12s %12s %10s %10s\n' "$1 ($2)" "$d" "$p" "${n:--}" "$(ratio "$p" "$d")" "$( [ -n "$n" ] && ratio "$n" "$d" || echo -)"
}
echo
printf '%-34s %12s %12s %12s %10s %10s\n' "measure" "direct" "proxy" "nginx" "proxy/dir" "nginx/dir"
row "rpc 1 client p50" us one p50_us
row "rpc 1 client p99" us one p99_us
row "rpc 1 client throughput" req/s one rps
row "rpc 64 clients p50" us many p50_us
row "rpc 64 clients p99" us many p99_us
row "rpc 64 clients throughput" req/s many rps
row "first event p50" us ttfe first_event_p50_us
row "first event p99" us ttfe first_event_p99_us
row "50 MB buffered body" MB/s big mb_per_s
d1="$(med direct one p50_us)"; p1="$(med proxy one p50_us)"; n1="$(med nginx one p50_us)"
python3 - "$d1" "$p1" "$n1" <<'PY'
import sys
d, p, n = map(float, sys.argv[1:])
print(f"\nadded p50 latency, 1 client: proxy {p-d:.1f} us, nginx {n-d:.1f} us (proxy/nginx {((p-d)/(n-d)) if n>d else float('nan'):.2f})")
PY
d2="$(med direct ttfe first_event_p50_us)"; p2="$(med proxy ttfe first_event_p50_us)"
python3 -c "import sys; print(f'added time to first event (p50): {float(sys.argv[2])-float(sys.argv[1]):.1f} us')" "$d2" "$p2"
echo "proxy: $proxy_kind, worker threads: $threads; figures: medians of $rounds rounds; load average before: $load_before"
echo "proxy resident memory: idle ${idle_rss} kB, peak under the small-request load ${load_rss} kB, after the 50 MB bodies ${big_rss} kB"
for key in "${!R[@]}"; do
  f="$(sed -n 's/.*failures=\([0-9]*\).*/\1/p' <<<"${R[$key]}")"
  [ "${f:-0}" = 0 ] || echo "warning: $key had $f failed requests"
done
