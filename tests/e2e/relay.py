"""A flammikorn-relay on a free loopback port for the network tests, and a
small client of its messages."""
import asyncio
import os
import re
import resource
import signal
import subprocess
import tempfile
import time

import websockets


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return ""


def wait_for(what, check, seconds=30):
    """What `check` gives once it gives something, asked until `seconds` are over."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        found = check()
        if found:
            return found
        time.sleep(0.02)
    raise AssertionError(f"{what} never came")


class Relay:
    def __init__(self, binary, *options, open_files=None, port=0):
        """`open_files`: the descriptor limit the relay runs under; `port`: 0 for any free one."""
        self.dir = tempfile.TemporaryDirectory(prefix="relay-")
        port_file = os.path.join(self.dir.name, "port")
        limit = (lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (open_files, open_files))) if open_files else None
        self.process = subprocess.Popen([binary, "--listen", f"127.0.0.1:{port}", "--port-file", port_file, *options],
                                        stderr=subprocess.PIPE, text=True, preexec_fn=limit)
        deadline = time.monotonic() + 30
        while not read(port_file).endswith("\n"):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise RuntimeError("the relay did not start")
            time.sleep(0.02)
        self.port = int(read(port_file))
        self.url = f"ws://127.0.0.1:{self.port}"

    def stop(self, signal_number=signal.SIGTERM):
        """A signal, and the exit status."""
        self.process.send_signal(signal_number)
        return self.process.wait(timeout=30)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.process.stderr.close()
        self.dir.cleanup()


async def connect(url, address=None, **options):
    headers = {"X-Forwarded-For": address} if address else {}
    return await websockets.connect(url, extra_headers=headers, compression=None, open_timeout=30, **options)


async def receive(ws, timeout=30):
    return await asyncio.wait_for(ws.recv(), timeout)


async def past_presence(ws):
    """The next message that is not an announcement of the other member's presence."""
    while True:
        message = await receive(ws)
        if not re.fullmatch(r"peer \d+ (here|quiet|away|gone)", message):
            return message


async def closed_with(ws, timeout=30):
    """The close code the relay ended `ws` with, reading past what it still sent."""
    try:
        while True:
            await asyncio.wait_for(ws.recv(), timeout)
    except websockets.ConnectionClosed as closed:
        return closed.code


class Room:
    """Two players in a room: a host and a guest."""

    @classmethod
    async def make(cls, url, address=None, id="detid"):
        room = cls()
        room.host = await connect(url, address)
        await room.host.send(f"host {id} 32")
        answer = (await receive(room.host)).split()
        assert answer[0] == "room", answer
        room.code, room.host_token = answer[1], answer[3]
        room.guest = await connect(url, address)
        await room.guest.send(f"join {room.code} {id}")
        answer = (await receive(room.guest)).split()
        assert answer[0] == "room", answer
        room.guest_token = answer[3]
        assert await receive(room.guest) == "peer 1 here"
        assert await receive(room.host) == "peer 2 here"
        room.keys = 0
        return room

    async def close(self):
        await self.host.close()
        await self.guest.close()

    async def play_key(self):
        """One key of the host, echoed to both in order. What the relay says meanwhile of the other's
        presence passes by: a room left silent for 25 s (on a slow machine, while an attack beside it
        runs) has its members announced quiet, and here again once they speak."""
        self.keys += 1
        await self.host.send(f"key {self.keys} 0 {7000 + self.keys}")
        expected = f"seq {self.keys} 1 0 {7000 + self.keys}"
        return [await past_presence(self.host), await past_presence(self.guest)] == [expected, expected]
