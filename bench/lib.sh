# Shared pieces of the benchmark scripts (sourced, not run). Everything they start binds 127.0.0.1;
# each script calls bench_init first and gets one clean-up, on any exit, that stops by pid what
# bench_track recorded and removes the scratch directory.
# shellcheck shell=bash

bench_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench_build="${BUILD_DIR:-$bench_root/build-bench}"
# A second build to compare with in the same run (for example one of main before a change): its
# executables are measured beside this build's, as one more column. Unset: no such column.
bench_baseline="${BASELINE_BUILD:-}"
bench_rounds="${ROUNDS:-3}"
if [ -n "${BENCH_TRACE:-}" ]; then set -x; fi

bench_init() {
  bench_work="$(mktemp -d)"
  bench_pids=()
  trap bench_cleanup EXIT
  trap 'exit 130' INT TERM
}

bench_track() { bench_pids+=("$1"); }

# Background commands of a script ignore SIGINT, so the clean-up sends SIGTERM (SIGKILL after 5 s).
bench_cleanup() {
  local p
  for p in "${bench_pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${bench_pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$p" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$bench_work"
}

# Builds what the benchmarks run (Release), once per script.
bench_build_targets() {
  cmake -S "$bench_root" -B "$bench_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVIREON_BUILD_BENCH=ON >/dev/null
  cmake --build "$bench_build" -j "$(nproc)" --target "$@" >/dev/null
}

# Only one program at a time may hold 127.0.0.1:7777 on this machine: the end-to-end tests and the
# benchmarks take this lock first. bench_lock_7777 holds it until the script ends (fd 9; the
# programs started afterwards do not inherit it).
bench_lock_7777() {
  exec 9>/tmp/vireon-7777.lock
  flock 9
  if (echo >/dev/tcp/127.0.0.1/7777) 2>/dev/null; then echo "127.0.0.1:7777 is in use; stop that first" >&2; exit 1; fi
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
url_encode() { python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$1"; }

# Starts "$@" with standard input held open (the bench tools stop when it closes) and waits for
# its "port=N" line; sets $started_port and $started_pid.
start_tool() {
  local name="$1" fd; shift
  mkfifo "$bench_work/$name.in"
  "$@" <"$bench_work/$name.in" >"$bench_work/$name.out" 2>"$bench_work/$name.err" 9>&- &
  started_pid=$!
  bench_track "$started_pid"
  exec {fd}>"$bench_work/$name.in"
  for _ in $(seq 200); do grep -q '^port=' "$bench_work/$name.out" && break; sleep 0.05; done
  started_port="$(sed -n 's/^port=//p' "$bench_work/$name.out")"
  [ -n "$started_port" ] || { echo "$name did not start" >&2; cat "$bench_work/$name.err" >&2; exit 1; }
}

# Starts mcp-vireon on 127.0.0.1:7777 with HOME=$1 (a browser launcher that does nothing first in
# PATH) and waits for its listening line; sets $vireon_pid. $2, when given, is the executable to run
# (default: the one in the benchmark build); with VIREON_CPUS set (a taskset CPU list) it runs on
# those CPUs only. Hold bench_lock_7777 first.
start_vireon() {
  local home="$1" exe="${2:-$bench_build/mcp-vireon}" out="$bench_work/vireon.$RANDOM"
  mkdir -p "$home" "$bench_work/bin"
  printf '#!/bin/sh\nexit 0\n' >"$bench_work/bin/xdg-open"; chmod +x "$bench_work/bin/xdg-open"
  HOME="$home" PATH="$bench_work/bin:$PATH" NO_COLOR=1 MCP_VIREON_LOG="${MCP_VIREON_LOG:-info}" \
    ${VIREON_CPUS:+taskset -c "$VIREON_CPUS"} "$exe" </dev/null >"$out.out" 2>"$out.err" 9>&- &
  vireon_pid=$!
  bench_track "$vireon_pid"
  for _ in $(seq 400); do grep -q "listening on" "$out.out" 2>/dev/null && return 0; sleep 0.05; done
  echo "mcp-vireon did not start" >&2; cat "$out.err" >&2; exit 1
}

# Stops one process started here with the given signal (SIGKILL after 5 s) and waits for it.
stop_pid() {
  kill "-$2" "$1" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# The value of name=... in a line of figures.
field() { sed -n "s/.*\b$1=\([0-9.]*\).*/\1/p" <<<"$2"; }

# The entries of the caller's array R whose figure named $1 is not 0, as " key:count" each.
nonzero_figures() {
  local key f out=""
  for key in "${!R[@]}"; do
    f="$(field "$1" "${R[$key]}")"
    [ "${f:-0}" = 0 ] || out+=" $key:$f"
  done
  echo "$out"
}

# The median of the numbers on standard input (nothing when there are none).
median() { sort -g | awk '{a[NR]=$1} END {if (NR) print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

# a/b with two decimals (two significant digits below 0.1), "-" when either is missing or b is 0.
ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN {if (a == "" || b == "" || b + 0 == 0) print "-"; else if (a / b < 0.1) printf "%.2g\n", a / b; else printf "%.2f\n", a / b}'
}

# A number for the table: "-" when missing, else rounded to the given decimals (default 0).
num() { awk -v v="$1" -v d="${2:-0}" 'BEGIN {if (v == "") print "-"; else printf "%.*f\n", d, v}'; }

# Starts the MCP Inspector's proxy server (bench/inspector, installed by bench/install.sh) headless
# on 127.0.0.1 and a free port, with a token of our own and no browser; waits for its listening
# line. Sets $inspector_pid, $inspector_port, $inspector_token.
start_inspector() {
  local out="$bench_work/inspector.$RANDOM"
  inspector_port="$(free_port)"
  inspector_token="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
  HOST=127.0.0.1 PORT="$inspector_port" MCP_PROXY_TOKEN="$inspector_token" MCP_AUTO_OPEN_ENABLED=false \
    "$bench_root/bench/inspector/node_modules/.bin/mcp-inspector-server" </dev/null >"$out.out" 2>"$out.err" 9>&- &
  inspector_pid=$!
  bench_track "$inspector_pid"
  for _ in $(seq 400); do grep -q "listening on" "$out.out" 2>/dev/null && return 0; sleep 0.05; done
  echo "the Inspector's proxy did not start" >&2; cat "$out.out" "$out.err" >&2; exit 1
}
