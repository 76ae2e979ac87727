#!/usr/bin/env bash
# The benchmark report: runs every benchmark side by side on this machine and writes one Markdown
# report (a few headed tables) to standard output; progress and errors go to standard error.
#
#   bench/report.sh            (or: make bench)
#
# Parts, each also runnable alone: bench/tunnel/run.sh (direct vs the stand-in relay),
# bench/proxy/run.sh (direct vs mcp-vireon vs nginx vs the MCP Inspector's proxy),
# bench/resources/run.sh (start-up and idle memory, ours vs the Inspector's proxy),
# bench/run_results/run.sh (cost growth of the run-results listing). Installs what the benchmarks
# need first (bench/install.sh) and builds a Release build in $BUILD_DIR (default build-bench/).
# mcp-vireon runs on 127.0.0.1:7777 under the lock /tmp/vireon-7777.lock; everything else on
# 127.0.0.1 and free ports; all of it is stopped when each part ends. The machine may be busy with
# other work: every figure is a median of a few rounds (ROUNDS, default 3), and the load average is
# printed. Not part of CI; never fails on a number.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib.sh"
started=$(date +%s)
"$here/install.sh" >&2
echo "building (Release) in $bench_build ..." >&2
bench_build_targets mcp-vireon bench_proxy_loadgen bench_proxy_upstream tunnel_bench
export BUILD_DIR="$bench_build" BENCH_NO_INSTALL=1 BENCH_NO_BUILD=1

echo "## Benchmark report"
echo
echo "$(date -u +%Y-%m-%dT%H:%M:%SZ), commit $(git -C "$bench_root" rev-parse --short HEAD 2>/dev/null || echo unknown), $(nproc) processors, load average at the start $(cut -d' ' -f1-3 /proc/loadavg); figures are medians of ${ROUNDS:-3} rounds."
failed=()
for part in tunnel proxy resources run_results; do
  echo "running bench/$part/run.sh ..." >&2
  echo
  if ! "$here/$part/run.sh"; then
    failed+=("$part")
    echo "(bench/$part/run.sh failed; see standard error)"
  fi
done
echo
echo "Whole report: $(( $(date +%s) - started )) s; load average at the end $(cut -d' ' -f1-3 /proc/loadavg)."
[ "${#failed[@]}" -eq 0 ] || { echo "failed parts: ${failed[*]}" >&2; exit 1; }
