#!/usr/bin/env python3
"""Compares two benchmark runs: for each figure in both, the old and the new
median and new / old. Better or worse by the figure's own sense (lower time,
higher speed). Prints; judges nothing.

    compare-bench.py OLD/figures.json NEW/figures.json
"""
import json
import sys


def load(path):
    try:
        with open(path) as f:
            report = json.load(f)
        return {(f["section"], f["name"], f["program"]): f for f in report["figures"]}
    except (OSError, ValueError, KeyError, TypeError) as e:
        sys.exit(f"compare-bench.py: {path} is not a benchmark's figures.json: {e}")


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: compare-bench.py OLD/figures.json NEW/figures.json")
    old, new = load(sys.argv[1]), load(sys.argv[2])
    rows = [("section", "figure", "program", "old", "new", "new/old", "")]
    for key, after in new.items():
        before = old.get(key)
        if before is None or "median" not in before or "median" not in after:
            continue
        unit = after.get("unit", "")
        ratio = after["median"] / before["median"] if before["median"] else float("inf")
        lower = after.get("better", "lower") == "lower"
        verdict = "" if abs(ratio - 1) < 0.05 else ("better" if (ratio < 1) == lower else "worse")
        rows.append((*key, f"{before['median']:.4g} {unit}", f"{after['median']:.4g} {unit}", f"{ratio:.2f}x", verdict))
    only = [k for k in new if k not in old] + [k for k in old if k not in new]
    widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
    for r in rows:
        print("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())
    if only:
        print(f"\n{len(only)} figures are in one run only")


if __name__ == "__main__":
    main()
