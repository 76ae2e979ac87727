#!/usr/bin/env python3
"""Starts a server, times it to its listening line and reads its idle resident memory.

    startup.py <text of the listening line> <idle seconds> <stop signal> -- <command...>

Starts the command (environment inherited; standard input from /dev/null), times from just
before the start to the first line of its standard output that contains the text, waits the idle
seconds, reads VmRSS, stops it with the signal (SIGKILL after 5 s) and prints
"startup_ms=... idle_rss_kb=...". Exits 1 when the line did not come within 30 s.
"""
import signal
import subprocess
import sys
import threading
import time


def main() -> int:
    text, idle, stop = sys.argv[1], float(sys.argv[2]), getattr(signal, sys.argv[3])
    command = sys.argv[sys.argv.index("--") + 1:]
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    seen = threading.Event()
    t0 = time.monotonic()
    child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    elapsed = [0.0]

    def read_lines() -> None:  # reads to the end, so that the child never blocks on a full pipe
        for line in child.stdout:
            if not seen.is_set() and text.encode() in line:
                elapsed[0] = time.monotonic() - t0
                seen.set()

    reader = threading.Thread(target=read_lines, daemon=True)
    reader.start()
    try:
        if not seen.wait(30):
            print(f"startup.py: no line with {text!r} within 30 s", file=sys.stderr)
            return 1
        time.sleep(idle)
        with open(f"/proc/{child.pid}/status") as status:
            rss = next(line.split()[1] for line in status if line.startswith("VmRSS:"))
        print(f"startup_ms={elapsed[0] * 1000:.1f} idle_rss_kb={rss}")
        return 0
    finally:
        child.send_signal(stop)
        try:
            child.wait(5)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()


if __name__ == "__main__":
    sys.exit(main())
