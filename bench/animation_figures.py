#!/usr/bin/env python3
"""The replay tool's animations of one fixed round against the computer: the
size of the WebP and of the GIF at scale 1, and the time each takes to write
(the median of interleaved runs with the replay without outputs), against
the round's virtual time. Prints figures; judges nothing.

    animation_figures.py BUILD_DIR
"""
import json
import os
import sys
import tempfile
import time

import figures

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build/release"
REPLAY = os.path.join(BUILD, "app", "flammikorn-replay")
ROUND = ["J", "N", "Enter", "I", "2", "2", "2", "2", "2"]  # 3 aus 23, the person begins and loses
SECTION = "replay tool, one round"


def seconds(args):
    def measure():
        start = time.perf_counter()
        figures.run(args, timeout=60)
        return 1000 * (time.perf_counter() - start)
    return measure


def main():
    with tempfile.TemporaryDirectory(prefix="animation-bench-") as folder:
        state, webp, gif = (os.path.join(folder, name) for name in ("state.json", "round.webp", "round.gif"))
        figures.run([REPLAY, "--state", state, "--"] + ROUND, timeout=60)
        with open(state) as f:
            virtual = json.load(f)["virtual_ms"]
        took = figures.interleaved({"no output": seconds([REPLAY, "--"] + ROUND),
                                    "--webp": seconds([REPLAY, "--webp", webp, "--"] + ROUND),
                                    "--gif": seconds([REPLAY, "--gif", gif, "--"] + ROUND)})
        figures.add(SECTION, "virtual time of the round", "flammikorn-replay", virtual, "ms")
        for kind, samples in took.items():
            figures.add(SECTION, f"{kind}: time", "flammikorn-replay", samples, "ms")
        for kind, path in (("--webp", webp), ("--gif", gif)):
            figures.add(SECTION, f"{kind}: size", "flammikorn-replay", os.path.getsize(path) / 1024, "KB")
    figures.save("animation")


if __name__ == "__main__":
    main()
