#!/usr/bin/env python3
"""Helpers of the run-results cost benchmark.

    listing.py fill <data dir> <count>     writes <count> run-result documents (about 1 KB each,
                                           shaped as the web application saves them) into
                                           <data dir>/run-results/
    listing.py time <port> <listings> <query>
                                           GET /api/vireon/run-results<query> <listings> times on
                                           one kept-alive connection to 127.0.0.1:<port>; prints
                                           "ms_p50=... ms_min=... bytes=... runs=..."
"""
import http.client
import json
import os
import statistics
import sys
import time


def fill(data_dir: str, count: int) -> None:
    directory = os.path.join(data_dir, "run-results")
    os.makedirs(directory, exist_ok=True)
    for i in range(count):
        started = 1_760_000_000_000 + i * 1000
        document = {
            "testId": f"test-{i % 25}",
            "testName": f"lists the tools ({i % 25})",
            "startedAt": started,
            "finishedAt": started + 42,
            "durationMs": 42,
            "runType": "single" if i % 3 else "all",
            "status": "passed" if i % 7 else "failed",
            "runGroupId": f"group-{i // 10}",
            "profileName": "local everything",
            "filter": {"tags": ["smoke"], "search": ""},
            "env": {"url": "http://127.0.0.1:3001/mcp", "transport": "streamable-http"},
            "summary": {"passed": 3, "failed": 0 if i % 7 else 1, "total": 3},
            "steps": [
                {"name": f"step {k}", "method": "tools/call", "status": "passed", "durationMs": 14,
                 "response": {"content": [{"type": "text", "text": "ok " * 20}]}}
                for k in range(3)
            ],
        }
        with open(os.path.join(directory, f"run-{i:05d}.json"), "w") as f:
            json.dump(document, f, indent=2)


def time_listings(port: int, listings: int, query: str) -> None:
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    times, size, runs = [], 0, 0
    for _ in range(listings):
        t0 = time.perf_counter()
        conn.request("GET", "/api/vireon/run-results" + query)
        response = conn.getresponse()
        body = response.read()
        times.append((time.perf_counter() - t0) * 1000)
        if response.status != 200:
            sys.exit(f"listing answered {response.status}: {body[:200]!r}")
        size, runs = len(body), len(json.loads(body))
    print(f"ms_p50={statistics.median(times):.2f} ms_min={min(times):.2f} bytes={size} runs={runs}")


if __name__ == "__main__":
    if sys.argv[1] == "fill":
        fill(sys.argv[2], int(sys.argv[3]))
    elif sys.argv[1] == "time":
        time_listings(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] if len(sys.argv) > 4 else "")
    else:
        sys.exit(__doc__)
