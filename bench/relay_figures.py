#!/usr/bin/env python3
"""Figures of flammikorn-relay under the game's own protocol (each key
followed by both members' hashes), driven by relay_load: set-up time, key to
echo p50 and p99 at 20 ms and 500 ms pacing, join to both members knowing
of each other p50 and p99 (10,000 joins over the runs, one at a time, each
into a room of its own beside the rooms, once they have played), the relay's CPU while they play
(100: its one thread is full), resident memory per room with its kept
stream, CPU while every room waits, and how many rooms one relay holds below
a p99 of 10 ms. The cases of 1000 rooms are run eleven times, interleaved;
the search for the rooms held once. Prints figures; judges nothing.

    relay_figures.py BUILD_DIR [--before OLD_RELAY_BINARY]
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from relay import Relay  # noqa: E402

sys.path.insert(0, os.path.dirname(__file__))
import figures as report  # noqa: E402

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build/release"
BEFORE = sys.argv[sys.argv.index("--before") + 1] if "--before" in sys.argv else None
LOAD = os.path.join(BUILD, "bench", "relay_load")
# Every limit out of the way: the load comes from one address.
OPEN = ["--connections-per-minute", "100000", "--rooms", "20000", "--connections", "40000",
        "--messages-per-second", "10000", "--burst", "10000"]
NEW_ONLY = ["--connections-per-address", "100000", "--rooms-per-address", "100000"]
ROOM_STEPS = [1000, 2000, 5000, 9900]  # 9,900: two descriptors a room under a limit of 20,000
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
JOINS = 10_000  # of all runs together, so that a p99 stands on a hundred samples above it


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def run(binary, new, rooms, pacing_ms, samples, joins=0):
    """The figures of one run, and its joins' times: of `joins` joins made
    beside the rooms, or without, of the rooms' own as they were set up."""
    relay = Relay(binary, *OPEN, *(NEW_ONLY if new else []))
    try:
        empty = resident_kib(relay.process.pid)
        with report.Child([LOAD, str(relay.port), str(rooms), str(pacing_ms), str(samples), str(joins)],
                          timeout=600, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True) as child:
            load = child.process
            load.stdout.readline()  # every room is set up
            playing, started = cpu_seconds(relay.process.pid), time.monotonic()
            line = load.stdout.readline().strip()
            busy = (cpu_seconds(relay.process.pid) - playing) / (time.monotonic() - started)
            figures = dict(item.split("=") for item in line.split())
            figures["relay_cpu_percent"] = f"{busy * 100:.0f}"
            figures["kib_per_room"] = f"{(resident_kib(relay.process.pid) - empty) / rooms:.1f}"
            before = cpu_seconds(relay.process.pid)
            time.sleep(3)
            figures["idle_cpu_percent"] = f"{(cpu_seconds(relay.process.pid) - before) / 3 * 100:.1f}"
            load.stdin.write("\n")
            load.stdin.close()
            figures.update(item.split("=") for item in load.stdout.readline().split())
            join_ms = [float(ms) for ms in load.stdout.readline().split()[1:]]
            child.wait()
        return figures, join_ms
    finally:
        relay.close()


SECTION = "relay under the game's protocol (one thread)"
# What goes into the run's table, of each measurement's figures.
REPORTED = [("echo_p50_ms", "key to echo p50", "ms"), ("echo_p99_ms", "key to echo p99", "ms"),
            ("setup_s", "set-up of every room", "s"), ("relay_cpu_percent", "relay CPU while they play", "%"),
            ("kib_per_room", "resident memory a room", "KB"),
            ("idle_cpu_percent", "relay CPU while every room waits", "%")]


def percentile(values, p):
    """As relay_load takes it: the value at p of the way through them sorted."""
    return sorted(values)[int(p * (len(values) - 1))]


def show(label, runs, joins, program, probed):
    """A case's figures: of each run (its p99s from its own samples), and the
    joins' p50 and p99 from the joins of all its runs."""
    done = [f for f in runs if isinstance(f, dict)]
    for f in done:
        print(f"{label}: " + " ".join(f"{key}={value}" for key, value in f.items()), flush=True)
    keys = f" of {int(done[0]['samples']):,} keys a run" if done else ""
    for key, name, unit in REPORTED:
        samples = [float(f[key]) if isinstance(f, dict) else f for f in runs]
        report.add(SECTION, f"{label}: {name}{keys if key == 'echo_p99_ms' else ''}", program, samples, unit)
    if len(joins) >= JOINS:
        rooms = int(done[0]["rooms"])
        way = f"one at a time beside {rooms:,} rooms after their play" if probed else f"as {rooms:,} rooms were set up"
        of = f"{len(joins):,} joins of {len(runs)} runs, {way}"
        report.add(SECTION, f"{label}: join to the host's news, p50 of {of}", program, percentile(joins, 0.5))
        report.add(SECTION, f"{label}: join to the host's news, p99 of {of}", program, percentile(joins, 0.99))


def measured(binary, new, rooms, pacing, samples, joins):
    try:
        return run(binary, new, rooms, pacing, samples, joins)
    except Exception as e:  # a relay that did not start, a load that failed: a figure that says so
        return f"failed ({e})", []


def main():
    relays = [("after", os.path.join(BUILD, "app", "flammikorn-relay"), True)]
    if BEFORE:
        relays.insert(0, ("before", BEFORE, False))
    # 400 keys a room, the length of a long evening's games, kept whole for rejoins and spectators.
    cases = {"1000 rooms, 20 ms": (1000, 20, 20000), "1000 rooms, 500 ms": (1000, 500, 20000),
             "1000 rooms of 400 keys": (1000, 20, 400_000)}
    for label, binary, new in relays:
        print(f"== relay {label}: {binary}", flush=True)
        program = "flammikorn-relay" if new else "flammikorn-relay before"
        # The relay before takes some 45 ms a join: its joins are those of the rooms set up.
        probes = -(-JOINS // report.RUNS) if new else 0
        # Interleaved, a run of each case a round, so that the machine's load falls on all alike.
        kept = {name: ([], []) for name in cases}  # each run's figures, and every join
        for _ in range(report.RUNS):
            for name, (rooms, pacing, samples) in cases.items():
                figures, joins = measured(binary, new, rooms, pacing, samples, probes)
                kept[name][0].append(figures)
                kept[name][1].extend(joins)
        for name, (runs, joins) in kept.items():
            show(name, runs, joins, program, new)
        # How many rooms it holds: one run of each, a search rather than a figure to compare.
        held = 0
        # The relay before TCP_NODELAY takes some 45 ms a room to set up: it is measured at fewer.
        for rooms in ROOM_STEPS if new else ROOM_STEPS[:2]:
            figures, _ = measured(binary, new, rooms, 500, max(10_000, rooms * 2), 0)
            show(f"{rooms} rooms, 500 ms (one run)", [figures], [], program, new)
            if isinstance(figures, dict) and float(figures["echo_p99_ms"]) <= 10:
                held = rooms
        most = " (the most tried)" if held == ROOM_STEPS[-1] or not new else ""
        print(f"rooms held below a p99 of 10 ms at 500 ms pacing: {held}{most}", flush=True)
        report.add(SECTION, "rooms held below a p99 of 10 ms at 500 ms pacing", program, held, "", better="higher")
    report.save("relay")


if __name__ == "__main__":
    main()
