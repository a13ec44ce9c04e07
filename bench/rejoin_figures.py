#!/usr/bin/env python3
"""Coming back to a long game: the time from starting `flammikorn-replay
--join CODE` (a rejoin into the free seat) or `--watch CODE` (a spectator) to
its present picture, the state after the room's last key, for a room whose
kept stream is 1,000 keys long, against a local flammikorn-relay (the
relay's memory per room with its kept stream is relay_figures.py's). Two bare clients
make the room and type its keys; the replay tool's own network log says
when the last key has been played (its hash line). Prints figures; judges
nothing.

    rejoin_figures.py BUILD_DIR
"""
import asyncio
import os
import re
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from relay import Relay, connect, read, receive  # noqa: E402

sys.path.insert(0, os.path.dirname(__file__))
import figures  # noqa: E402

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build/release"
RELAY = os.path.join(BUILD, "app", "flammikorn-relay")
REPLAY = os.path.join(BUILD, "app", "flammikorn-replay")
KEYS = 1000
KEY_CODE = 3223886  # the same key throughout: what the game makes of it does not matter here
RUNS = int(os.environ.get("BENCH_RUNS", "11"))
SECTION = f"coming back to a room {KEYS} keys long (local relay)"


def determinism_id():
    """The replay tool's own id, which the room must have for it to join."""
    found = re.search(r'kDeterminismId = "([^"]+)"', read(os.path.join(BUILD, "generated", "app", "version.hpp")))
    if not found:
        raise figures.Failed("no determinism id in the build")
    return found.group(1)


async def long_room(url, game_id):
    """A room of two whose stream is KEYS keys long; the guest's seat is left free (away)."""
    host = await connect(url, ping_interval=None)
    await host.send(f"host {game_id} 0")
    code = (await receive(host)).split()[1]
    guest = await connect(url, ping_interval=None)
    await guest.send(f"join {code} {game_id}")

    async def drain():
        async for _ in guest:
            pass
    draining = asyncio.create_task(drain())
    for key in range(1, KEYS + 1):
        await host.send(f"key {key} 1 {KEY_CODE}")
        while not (await receive(host)).startswith(f"seq {key} "):
            pass
    await guest.close()
    await draining
    return host, code


def time_to_present(relay_url, role, code, dir, run):
    log = os.path.join(dir, f"{role}-{run}.log")
    started = time.perf_counter()
    with figures.Child([REPLAY, "--relay", relay_url, "--net-timeout", "30", f"--{role}", code, "--net-log", log],
                       timeout=60, stdout=figures.subprocess.DEVNULL, stderr=figures.subprocess.DEVNULL) as child:
        while f"hash seq {KEYS} " not in read(log):
            if not child.alive():
                raise figures.Failed(f"--{role} ended before it had caught up")
            time.sleep(0.002)
        return (time.perf_counter() - started) * 1000


async def measure(relay, dir):
    game_id = determinism_id()
    host, code = await long_room(relay.url, game_id)
    # Each run leaves the seat free again as it ends; a spectator needs none.
    samples = figures.interleaved({role: lambda role=role: time_to_present(relay.url, role, code, dir, time.time_ns())
                                   for role in ("join", "watch")}, RUNS)
    await host.close()
    return samples


def main():
    relay = Relay(RELAY, "--messages-per-second", "10000", "--burst", "10000", "--connections-per-minute", "100000")
    try:
        with tempfile.TemporaryDirectory(prefix="rejoin-figures-") as dir:
            samples = asyncio.run(measure(relay, dir))
    finally:
        relay.close()
    figures.add(SECTION, "rejoin (--join) to the present picture, headless", "flammikorn-replay", samples["join"])
    figures.add(SECTION, "spectator (--watch) to the present picture, headless", "flammikorn-replay",
                samples["watch"])
    figures.save("rejoin")


if __name__ == "__main__":
    main()
