#!/usr/bin/env python3
"""The replay tool's animations of one fixed round against the computer: the
size of the WebP and of the GIF at scale 1, and the time each takes to write,
against the round's virtual time. Prints figures; judges nothing.

    animation_figures.py BUILD_DIR
"""
import json
import os
import subprocess
import sys
import tempfile
import time

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build/release"
REPLAY = os.path.join(BUILD, "app", "flammikorn-replay")
ROUND = ["J", "N", "Enter", "I", "2", "2", "2", "2", "2"]  # 3 aus 23, the person begins and loses
RUNS = 20


def best_seconds(args):
    """The fastest of RUNS runs, which is the least disturbed by the rest of the machine."""
    best = float("inf")
    for _ in range(RUNS):
        start = time.perf_counter()
        subprocess.run(args, check=True, capture_output=True)
        best = min(best, time.perf_counter() - start)
    return best


def main():
    with tempfile.TemporaryDirectory(prefix="animation-bench-") as folder:
        state, webp, gif = (os.path.join(folder, name) for name in ("state.json", "round.webp", "round.gif"))
        subprocess.run([REPLAY, "--state", state, "--"] + ROUND, check=True, capture_output=True)
        with open(state) as f:
            virtual = json.load(f)["virtual_ms"] / 1000
        plain = best_seconds([REPLAY, "--"] + ROUND)
        print(f"animation: a round of {virtual:.1f} s virtual time, replayed in {plain * 1000:.1f} ms without outputs")
        for kind, path in (("webp", webp), ("gif", gif)):
            took = best_seconds([REPLAY, "--" + kind, path, "--"] + ROUND)
            print(f"animation: --{kind}: {os.path.getsize(path)} bytes, {took * 1000:.1f} ms in all "
                  f"({virtual / took:.0f} times faster than the round)")


if __name__ == "__main__":
    main()
