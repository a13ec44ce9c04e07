#!/usr/bin/env python3
"""Puts the parts of one benchmark run together: prints one table and writes
it as BENCH_OUT/figures.json, with each figure's ratio to its peer.

    report.py [BENCH_OUT]
"""
import glob
import json
import os
import platform
import sys
import time

import figures


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else figures.OUT
    collected = []
    for path in sorted(glob.glob(os.path.join(out, "parts", "*.json"))):
        with open(path) as f:
            collected += json.load(f)
    figures.ratios(collected)
    report = {"when": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()), "machine": platform.node(),
              "cores": os.cpu_count(), "load_average": os.getloadavg(), "figures": collected}
    with open(os.path.join(out, "figures.json"), "w") as f:
        json.dump(report, f, indent=1)
    print(figures.table(collected))
    print(f"\n(load average {report['load_average'][0]:.1f} on {report['cores']} cores; "
          f"written to {os.path.join(out, 'figures.json')})")


if __name__ == "__main__":
    main()
