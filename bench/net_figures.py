#!/usr/bin/env python3
"""Figures of network play: flammikorn-relay on loopback holding 1000 rooms of
two players each, who play keys (key to echo p50 and p99, resident memory
per room, relay CPU per key, relay CPU while every room waits), the bytes
one client sends and receives for a whole headless round (a p99 from the
keys of every room, 20,000 of them). The time from a key to the other
player's changed picture is net_pairing_figures.py's. Prints figures;
judges nothing. The clients are Python, so the latencies include their time.

    net_figures.py BUILD_DIR
"""
import asyncio
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from net_proxy import Proxy  # noqa: E402
from process_figures import cpu_seconds  # noqa: E402
from relay import Relay, connect, read, receive  # noqa: E402

import figures  # noqa: E402

BUILD = sys.argv[1] if len(sys.argv) > 1 and sys.argv[1] != "--probe" else "build/release"
RELAY = os.path.join(BUILD, "app", "flammikorn-relay")
REPLAY = os.path.join(BUILD, "app", "flammikorn-replay")
ROOMS = 1000
KEYS_PER_ROOM = 20
PROBE_KEYS = 60


def resident_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))


async def make_room(url):
    # No pings of their own, as the game's clients send none.
    host = await connect(url, ping_interval=None)
    await host.send("host benchid 0")
    code = (await receive(host)).split()[1]
    guest = await connect(url, ping_interval=None)
    await guest.send(f"join {code} benchid")
    await receive(guest)
    await receive(guest)
    await receive(host)
    return host, guest


async def play(host, guest, latencies):
    for key in range(1, KEYS_PER_ROOM + 1):
        sent = time.perf_counter()
        await host.send(f"key {key} 0 3223886")
        await receive(host)
        latencies.append(time.perf_counter() - sent)
        await receive(guest)
        await host.send(f"hash {key} 1")
        await guest.send(f"hash {key} 1")
        await receive(guest)  # the host's hash
        await receive(host)   # the guest's
        await asyncio.sleep(0.2)  # about as fast as a person types


async def probe(url):
    """One more room, in a process of its own so that the load's clients do not delay it:
    the time from each key sent to its echo, in milliseconds."""
    host, guest = await make_room(url)
    latencies = []
    for key in range(1, PROBE_KEYS + 1):
        sent = time.perf_counter()
        await host.send(f"key {key} 0 3223886")
        await receive(host)
        latencies.append((time.perf_counter() - sent) * 1000)
        await receive(guest)
        await asyncio.sleep(0.05)
    print(" ".join(f"{ms:.3f}" for ms in latencies))


async def rooms_figures(relay):
    pid = relay.process.pid
    before = resident_kb(pid)
    rooms = [await make_room(relay.url) for _ in range(ROOMS)]
    load_latencies = []
    cpu_before = cpu_seconds(pid)
    prober = await asyncio.create_subprocess_exec(sys.executable, __file__, "--probe", relay.url,
                                                  stdout=asyncio.subprocess.PIPE)
    await asyncio.gather(*(play(host, guest, load_latencies) for host, guest in rooms))
    try:
        probed, _ = await asyncio.wait_for(prober.communicate(), 300)
    except asyncio.TimeoutError:
        prober.kill()
        raise
    cpu_keys = cpu_seconds(pid) - cpu_before
    latencies = sorted(float(ms) / 1000 for ms in probed.split())
    after = resident_kb(pid)
    await asyncio.sleep(1)
    idle_before = cpu_seconds(pid)
    await asyncio.sleep(5)
    idle = (cpu_seconds(pid) - idle_before) / 5
    for host, guest in rooms:
        await host.close()
        await guest.close()
    keys = ROOMS * KEYS_PER_ROOM + PROBE_KEYS
    section = f"relay, {ROOMS} rooms of 2 playing {KEYS_PER_ROOM} keys each"
    every = sorted(load_latencies)  # all rooms' keys: enough samples for a p99
    figures.add(section, f"key to echo, p50 of every room's {len(every)} keys", "flammikorn-relay",
                statistics.median(every) * 1000)
    figures.add(section, f"key to echo, p99 of every room's {len(every)} keys", "flammikorn-relay",
                every[int(len(every) * 0.99)] * 1000)
    figures.add(section, f"key to echo, p50 of a room of its own ({len(latencies)} keys)", "flammikorn-relay",
                statistics.median(latencies) * 1000)
    figures.add(section, "resident memory a room", "flammikorn-relay", (after - before) / ROOMS, "KB")
    figures.add(section, "relay CPU per key (echo, both hashes, all sends)", "flammikorn-relay",
                cpu_keys / keys * 1e6, "us")
    figures.add(section, "relay CPU while every room waits", "flammikorn-relay", idle * 100, "%")


def round_bytes(relay):
    counted = Proxy(relay.url)
    try:
        with tempfile.TemporaryDirectory() as dir:
            code_file = os.path.join(dir, "code")
            host = subprocess.Popen([REPLAY, "--relay", counted.url, "--host", "--code-file", code_file,
                                     "N", "N", "Enter", "3", "3", "3", "3"], stdout=subprocess.DEVNULL)
            limit = time.monotonic() + 120
            while not read(code_file).endswith("\n"):
                if host.poll() is not None or time.monotonic() > limit:
                    host.kill()
                    raise RuntimeError("the headless host could not make a room")
                time.sleep(0.02)
            subprocess.run([REPLAY, "--relay", counted.url, "--join", read(code_file).strip(),
                            "3", "9", "3", "3", "1"], stdout=subprocess.DEVNULL, check=True, timeout=120)
            host.wait(timeout=120)
    finally:
        counted.close()
    for name, (sent, got) in zip(("host", "guest"), counted.bytes):
        figures.add("network round (3 aus 23, 12 keys)", f"{name}: bytes sent", "flammikorn-replay", sent, "")
        figures.add("network round (3 aus 23, 12 keys)", f"{name}: bytes received", "flammikorn-replay", got, "")


def main():
    relay = Relay(RELAY, "--connections-per-minute", "100000", "--connections", "4000", "--rooms", str(ROOMS + 2),
                  "--connections-per-address", "100000", "--rooms-per-address", "100000")
    try:
        asyncio.run(rooms_figures(relay))
        round_bytes(relay)
    finally:
        relay.close()
    figures.save("net")


if __name__ == "__main__":
    if sys.argv[1:2] == ["--probe"]:
        asyncio.run(probe(sys.argv[2]))
    else:
        main()
