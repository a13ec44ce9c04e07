#!/usr/bin/env python3
"""Figures of flammikorn-replay on long sessions: 4000 rounds between two
people, and a 63-minute session with each output alone and all of them at
once, and the animations again for rounds whose moves differ: the time
taken, how much faster than real time, and the peak resident memory, which
should not grow with the session. Prints figures; judges nothing.

    replay_figures.py BUILD_DIR
"""
import os
import random
import sys
import tempfile
import time

import figures

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build/release"
REPLAY = os.path.join(BUILD, "app", "flammikorn-replay")
ROUND = "N Enter 3 3 3 3 3 3 3 1\n"  # 3 aus 23 between two people, back to the menu
RUNS = int(os.environ.get("BENCH_REPLAY_RUNS", str(figures.RUNS)))
SECTION = "replay tool"


def script(folder, rounds):
    path = os.path.join(folder, f"rounds-{rounds}.txt")
    with open(path, "w") as f:
        f.write("N\n" + ROUND * rounds)  # two people
    return path


def varied_script(folder, rounds):
    """Rounds whose moves differ (1 to 3 sticks, drawn from a fixed seed), so
    that fewer of the session's pictures repeat one seen before."""
    draw = random.Random(29)
    lines = ["N"]
    for _ in range(rounds):
        moves, left = [], 23
        while left > 1:
            take = draw.randint(1, min(3, left - 1))
            moves.append(str(take))
            left -= take
        lines.append("N Enter " + " ".join(moves))
    path = os.path.join(folder, f"varied-{rounds}.txt")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def timed(args, folder, timeout=figures.LIMIT):
    """(seconds, peak resident MB, virtual ms) of one run, within its time
    limit. GNU time reads the peak: this process's own would count in a child
    forked from it."""
    peak_file = os.path.join(folder, "peak")
    started = time.monotonic()
    with figures.Child(["/usr/bin/time", "-f", "%M", "-o", peak_file, *args], timeout=timeout,
                       stdout=figures.subprocess.PIPE, stderr=figures.subprocess.DEVNULL) as child:
        out, _ = child.process.communicate(timeout=timeout)
        took = time.monotonic() - started
    status = child.process.returncode
    if status != 0:
        raise figures.Failed(figures.outcome(status))
    with open(peak_file) as f:
        peak_kb = int(f.read().split()[-1])
    return took, peak_kb / 1024, int(out.split()[1])


def measure(name, args, folder, seconds, peaks, virtual):
    """One run of a case, into its lists of samples."""
    try:
        took, peak, virtual[0] = timed(args, folder)
        seconds.append(took)
        peaks.append(peak)
    except (figures.Failed, figures.subprocess.TimeoutExpired) as e:
        seconds.append(str(e) if isinstance(e, figures.Failed) else figures.outcome(None, e.timeout))


def report(name, seconds, peaks, virtual):
    figures.add(SECTION, name + ": time", "flammikorn-replay", seconds, "s")
    figures.add(SECTION, name + ": peak resident memory", "flammikorn-replay", peaks, "MB")
    done = figures.numbers(seconds)
    if done and virtual[0]:
        figures.add(SECTION, name + ": times real time", "flammikorn-replay",
                    [virtual[0] / 1000 / s for s in done], "x", better="higher")


def main():
    with tempfile.TemporaryDirectory(prefix="bench-replay-") as folder:
        limit = ["--max-ms", "100000000"]
        cases = {"4000 rounds, no output": [REPLAY, *limit, "--script", script(folder, 4000)]}
        hour = script(folder, 582)  # 63 minutes of virtual time
        outputs = {kind: ["--" + kind, os.path.join(folder, "out." + kind)] for kind in ("png", "wav", "webp", "gif")}
        for kind, option in outputs.items():
            cases[f"63-minute session, --{kind}"] = [REPLAY, *limit, "--script", hour, *option]
        every = [word for option in outputs.values() for word in option]
        cases["63-minute session, --png --wav --webp --gif"] = [REPLAY, *limit, "--script", hour, *every]
        varied = varied_script(folder, 524)  # about 63 minutes too
        for kind in ("webp", "gif"):
            cases[f"63-minute session of varied rounds, --{kind}"] = [REPLAY, *limit, "--script", varied, *outputs[kind]]
        # Interleaved, a run of each case a round, so that the machine's load falls on all alike.
        samples = {name: ([], [], [0]) for name in cases}
        for _ in range(RUNS):
            for name, args in cases.items():
                measure(name, args, folder, *samples[name])
        for name, (seconds, peaks, virtual) in samples.items():
            report(name, seconds, peaks, virtual)
    figures.save("replay")


if __name__ == "__main__":
    main()
