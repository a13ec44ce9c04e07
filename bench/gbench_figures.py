#!/usr/bin/env python3
"""Runs a Google Benchmark binary with repetitions and adds each benchmark's
time a run (and its counters) as figures: the median of the repetitions with
their min and max. Judges nothing.

    gbench_figures.py PART BINARY [BENCHMARK OPTION...]
"""
import json
import sys

import figures

UNITS = {"ns": "ns", "us": "us", "ms": "ms", "s": "s"}


def main():
    part, binary, *options = sys.argv[1:]
    out = figures.run([binary, "--benchmark_format=json", f"--benchmark_repetitions={figures.RUNS}", *options],
                      timeout=900).stdout
    runs = {}
    for run in json.loads(out)["benchmarks"]:
        if run.get("run_type") == "iteration":
            runs.setdefault(run["run_name"], []).append(run)
    for name, repetitions in runs.items():
        unit = UNITS.get(repetitions[0].get("time_unit", "ns"), "ns")
        figures.add(part, name, binary.rsplit("/", 1)[-1], [r["real_time"] for r in repetitions], unit)
        counters = {k for r in repetitions for k, v in r.items() if isinstance(v, (int, float))} - {
            "real_time", "cpu_time", "iterations", "repetitions", "repetition_index", "threads", "family_index",
            "per_family_instance_index"}
        for counter in sorted(counters):
            figures.add(part, f"{name}: {counter}", binary.rsplit("/", 1)[-1],
                        [r[counter] for r in repetitions if counter in r], "")
    figures.save(part)


if __name__ == "__main__":
    main()
