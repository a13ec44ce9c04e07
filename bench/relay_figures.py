#!/usr/bin/env python3
"""Figures of flammikorn-relay under the game's own protocol (each key
followed by both members' hashes), driven by relay_load: set-up time, key to
echo p50 and p99 at 20 ms and 500 ms pacing, join to both members knowing
of each other p99 (10,000 joins, one at a time, each into a room of its own
beside the rooms set up), the relay's CPU while they play
(100: its one thread is full), resident memory per room with its kept
stream, CPU while every room waits, and how many rooms one relay holds below
a p99 of 10 ms. Prints figures; judges nothing.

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
JOINS = 10_000  # so that a p99 stands on a hundred samples above it


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def run(binary, new, rooms, pacing_ms, samples):
    """The relay before takes some 45 ms a join: its joins are those of the rooms set up."""
    relay = Relay(binary, *OPEN, *(NEW_ONLY if new else []))
    try:
        empty = resident_kib(relay.process.pid)
        load = subprocess.Popen([LOAD, str(relay.port), str(rooms), str(pacing_ms), str(samples), str(JOINS if new else 0)],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        load.stdout.readline()  # every room is set up
        kib_per_room = (resident_kib(relay.process.pid) - empty) / rooms
        load.stdout.readline()  # the joins beside them are made
        playing, started = cpu_seconds(relay.process.pid), time.monotonic()
        line = load.stdout.readline().strip()
        busy = (cpu_seconds(relay.process.pid) - playing) / (time.monotonic() - started)
        figures = dict(item.split("=") for item in line.split())
        figures["relay_cpu_percent"] = f"{busy * 100:.0f}"
        figures["kib_per_room"] = f"{kib_per_room:.1f}"
        figures["probed"] = "yes" if new else "no"
        before = cpu_seconds(relay.process.pid)
        time.sleep(3)
        figures["idle_cpu_percent"] = f"{(cpu_seconds(relay.process.pid) - before) / 3 * 100:.1f}"
        load.stdin.write("\n")
        load.stdin.close()
        load.wait(timeout=60)
        return figures
    finally:
        relay.close()


SECTION = "relay under the game's protocol (one thread)"
# What goes into the run's table, of each measurement's figures.
REPORTED = [("echo_p50_ms", "key to echo p50", "ms"), ("echo_p99_ms", "key to echo p99", "ms"),
            ("setup_s", "set-up of every room", "s"), ("join_p99_ms", "join to the host's news, p99", "ms"),
            ("relay_cpu_percent", "relay CPU while they play", "%"), ("kib_per_room", "resident memory a room", "KB"),
            ("idle_cpu_percent", "relay CPU while every room waits", "%")]


def show(label, figures, program="flammikorn-relay"):
    print(f"{label}: " + " ".join(f"{key}={value}" for key, value in figures.items()), flush=True)
    # A p99 says how many samples it comes from, and joins where they were made.
    joins = (f" of {int(figures['joins']):,} joins, one at a time beside {int(figures['rooms']):,} rooms"
             if figures["probed"] == "yes" else f" of the {int(figures['rooms']):,} rooms' joins as they were set up")
    counts = {"echo_p99_ms": f" of {int(figures['samples']):,} keys", "join_p99_ms": joins}
    for key, name, unit in REPORTED:
        report.add(SECTION, f"{label}: {name}{counts.get(key, '')}", program, float(figures[key]), unit)


def main():
    relays = [("after", os.path.join(BUILD, "app", "flammikorn-relay"), True)]
    if BEFORE:
        relays.insert(0, ("before", BEFORE, False))
    for label, binary, new in relays:
        print(f"== relay {label}: {binary}", flush=True)
        program = "flammikorn-relay" if new else "flammikorn-relay before"
        for pacing in (20, 500):
            show(f"1000 rooms, {pacing} ms", run(binary, new, 1000, pacing, 20000), program)
        # 400 keys a room, the length of a long evening's games, kept whole for rejoins and spectators.
        show("1000 rooms of 400 keys", run(binary, new, 1000, 20, 400_000), program)
        held = 0
        # The relay before TCP_NODELAY takes some 45 ms a room to set up: it is measured at fewer.
        for rooms in ROOM_STEPS if new else ROOM_STEPS[:2]:
            figures = run(binary, new, rooms, 500, max(10_000, rooms * 2))
            show(f"{rooms} rooms, 500 ms", figures, program)
            if float(figures["echo_p99_ms"]) <= 10:
                held = rooms
        most = " (the most tried)" if held == ROOM_STEPS[-1] or not new else ""
        print(f"rooms held below a p99 of 10 ms at 500 ms pacing: {held}{most}", flush=True)
        report.add(SECTION, "rooms held below a p99 of 10 ms at 500 ms pacing", program, held, "", better="higher")
    report.save("relay")


if __name__ == "__main__":
    main()
