#!/usr/bin/env python3
"""flammikorn-relay against a hostile internet: each attack fails while an
honest room beside it plays on unharmed; the WebSocket rules the relay must
enforce itself; and a stop closes every connection as it should."""
import asyncio
import os
import signal
import socket
import sys
import time
import unittest
import urllib.error
import urllib.request

import websockets

import leftovers
import raw_websocket as raw
from relay import Relay, Room, closed_with, connect, receive

RELAY = sys.argv.pop(1)
leftovers.begin("relay_abuse")


def sanitized(binary):
    """Address and thread sanitizers keep freed memory for a while: resident memory says nothing there."""
    with open(binary, "rb") as f:
        code = f.read()
    return b"__asan_init" in code or b"__tsan_init" in code


SANITIZED = sanitized(RELAY)


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))


async def host(url, address, id="detid"):
    ws = await connect(url, address)
    await ws.send(f"host {id} 0")
    return ws, await receive(ws)


# Each attack gets the relay and the honest room's address; it returns what it saw,
# to be compared with what it should see.
async def descriptor_burst(relay):
    socks = []
    for _ in range(300):  # far past the 128 descriptors it runs with
        try:
            socks.append(socket.create_connection(("127.0.0.1", relay.port), timeout=5))
        except OSError:
            break
    await asyncio.sleep(0)
    for sock in socks:
        sock.close()
    # Accepting again may take the relay a moment after the descriptors are back.
    deadline = time.monotonic() + 20
    while True:
        try:
            ws, answer = await host(relay.url, "10.1.0.1")
            await ws.close()
            return answer.split()[0]
        except (OSError, asyncio.TimeoutError, websockets.WebSocketException):
            if time.monotonic() > deadline:
                return "never accepted again"
            await asyncio.sleep(0.2)


async def rooms_from(relay, addresses):
    """What hosting a room from each address in turn answered; the rooms are kept open."""
    answers, kept = [], []
    for address in addresses:
        ws, answer = await host(relay.url, address)
        answers.append(answer.split()[:2] if answer.startswith("refused") else "room")
        kept.append(ws)
    for ws in kept:
        await ws.close()
    return answers


async def one_address_hoarding(relay):
    return await rooms_from(relay, ["10.2.0.1"] * 5)


async def one_prefix_hoarding(relay):
    return await rooms_from(relay, [f"2001:db8:5:6::{n}" for n in range(1, 6)])


async def one_prefix_guessing(relay):
    answers = []
    for n in range(11):
        ws = await connect(relay.url, f"2001:db8:7:8:{n}::1")
        await ws.send("join AAAAAA detid")
        answers.append(await receive(ws))
        await closed_with(ws)
    return answers[-2:]


async def spoofed_forwarded_for(relay):
    # The client wrote the first entries itself; the proxy appended the last.
    return await rooms_from(relay, [f"203.0.113.{n}, 10.3.0.1" for n in range(5)])


async def ping_flood(relay):
    ws = await connect(relay.url, "10.4.0.1")
    pongs = []
    for _ in range(200):
        try:
            pongs.append(await ws.ping())
        except websockets.ConnectionClosed:
            break
    code = await closed_with(ws)
    await asyncio.gather(*pongs, return_exceptions=True)
    return code


async def empty_fragment_flood(relay):
    sock, _ = raw.upgrade(relay.port, headers=["X-Forwarded-For: 10.5.0.1"])
    sock.sendall(raw.frame(0x1, b"h", fin=False) + raw.frame(0x0, b"", fin=False) * 5000)
    code = raw.close_code(sock)
    sock.close()
    return code


async def resume_flood(relay):
    """Resumes from the first key of a long room by clients that never read: the relay queues little for each."""
    ws, answer = await host(relay.url, "10.6.0.1")
    code, token = answer.split()[1], answer.split()[3]
    for key in range(1, 5001):  # some 120 KB of seqs, four times the share of the send queue a catch-up gets
        await ws.send(f"key {key} 0 {key}")
        await ws.send(f"hash {key} 1")
    while not (await receive(ws)).startswith("seq 5000 "):
        pass
    before = resident_kib(relay.process.pid)
    readers = []
    for _ in range(40):
        sock, _ = raw.upgrade(relay.port, headers=["X-Forwarded-For: 10.6.0.2"])
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        sock.sendall(raw.frame(0x1, f"resume {code} {token} 0".encode()))
        readers.append(sock)
        await asyncio.sleep(0.01)
    grown = resident_kib(relay.process.pid) - before
    for sock in readers:
        sock.close()
    await ws.close()
    return "bounded" if grown < 40 * 100 or SANITIZED else f"grew by {grown} KiB"


FAST = ("--messages-per-second", "10000", "--burst", "10000")
ATTACKS = [
    (descriptor_burst, "room", ()),
    (one_address_hoarding, ["room"] * 4 + [["refused", "limit"]], ()),
    (one_prefix_hoarding, ["room"] * 4 + [["refused", "limit"]], ()),
    (one_prefix_guessing, ["refused unknown", "refused limit"], ()),
    (spoofed_forwarded_for, ["room"] * 4 + [["refused", "limit"]], ()),
    (ping_flood, 1008, ()),
    (empty_fragment_flood, 1008, ()),
    (resume_flood, "bounded", FAST),
]


class AttacksTest(unittest.TestCase):
    def test_each_attack_fails_while_an_honest_room_plays_on(self):
        for attack, expected, options in ATTACKS:
            with self.subTest(attack.__name__):
                relay = Relay(RELAY, "--trust-proxy", "127.0.0.1", "--connections-per-minute", "1000", *options,
                              open_files=128)
                try:
                    async def run():
                        room = await Room.make(relay.url, "10.0.0.1")
                        self.assertEqual(await attack(relay), expected)
                        self.assertTrue(await room.play_key(), "the honest room plays on")
                        await room.close()
                    asyncio.run(asyncio.wait_for(run(), 120))
                finally:
                    relay.close()

    def test_bare_connections_from_one_address_are_capped_before_their_request(self):
        relay = Relay(RELAY, "--connections-per-address", "6", "--first-message", "60")
        self.addCleanup(relay.close)

        async def run():
            room = await Room.make(relay.url)  # two of the six
            socks = [socket.create_connection(("127.0.0.1", relay.port), timeout=30) for _ in range(8)]
            # The first four are held waiting for their request; the others are closed at once.
            closed = 0
            for sock in socks[4:]:
                sock.settimeout(5)  # long before the silent are cut
                closed += sock.recv(1) == b""
            self.assertEqual(closed, 4)
            self.assertTrue(await room.play_key())
            for sock in socks:
                sock.close()
            await room.close()
        asyncio.run(asyncio.wait_for(run(), 120))

    def test_each_stopping_signal_closes_every_connection_with_1001(self):
        for signal_number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal.Signals(signal_number).name):
                relay = Relay(RELAY)
                try:
                    async def run():
                        room = await Room.make(relay.url)
                        self.assertTrue(await room.play_key())
                        relay.process.send_signal(signal_number)
                        return [await closed_with(room.host), await closed_with(room.guest)]
                    self.assertEqual(asyncio.run(asyncio.wait_for(run(), 60)), [1001, 1001])
                    self.assertEqual(relay.process.wait(timeout=30), 0)
                    self.assertIn("stopped", relay.process.stderr.read())
                finally:
                    relay.close()


class MessagesTest(unittest.TestCase):
    def setUp(self):
        self.relay = Relay(RELAY, "--trust-proxy", "127.0.0.1", "--first-message", "2", "--send-queue", "4096")
        self.addCleanup(self.relay.close)

    def play(self, test):
        asyncio.run(asyncio.wait_for(test(), 120))

    def test_each_bad_message_is_cut_while_another_room_plays_on(self):
        async def oversized(ws):
            await ws.send("key 1 0 " + "1" * 300)
            return 1009

        async def malformed(ws):
            await ws.send("key one two three")
            return 1008

        async def early(ws):
            await ws.send("key 1 0 42")  # a key before joining any room
            return 1008

        async def binary(ws):
            await ws.send(b"host detid 0")
            return 1008

        async def flood(ws):
            await ws.send("host detid 0")
            await receive(ws)
            for i in range(1, 200):
                try:
                    await ws.send(f"key {i} 0 1")
                except websockets.ConnectionClosed:
                    break
            return 1008

        async def silent(ws):
            return 1008  # the first message must come within two seconds

        cases = [oversized, malformed, early, binary, flood, silent]

        async def run():
            room = await Room.make(self.relay.url, "10.0.0.1")
            for number, case in enumerate(cases, start=2):
                with self.subTest(case.__name__):
                    ws = await connect(self.relay.url, f"10.0.0.{number}")
                    expected = await case(ws)
                    self.assertEqual(await closed_with(ws), expected)
                    self.assertTrue(await room.play_key(), "the other room's game goes on")
            await room.close()
        self.play(run)

    def test_a_frame_announcing_more_than_the_cap_is_closed_before_it_is_read(self):
        sock, _ = raw.upgrade(self.relay.port)
        self.addCleanup(sock.close)
        sock.sendall(raw.frame(0x1, b"host", length=8 << 20))  # 8 MiB announced, four bytes sent
        self.assertEqual(raw.close_code(sock, deadline=10), 1009)

    def test_wrong_codes_are_limited_per_address(self):
        async def run():
            room = await Room.make(self.relay.url, "10.0.0.1")
            answers = []
            for _ in range(11):
                ws = await connect(self.relay.url, "10.0.0.7")
                await ws.send("join AAAAAA detid")
                answers.append(await receive(ws))
                await closed_with(ws)
            self.assertEqual(answers, ["refused unknown"] * 10 + ["refused limit"])
            ws = await connect(self.relay.url, "10.0.0.7")
            await ws.send(f"resume {room.code} {room.guest_token} 0")
            self.assertEqual(await receive(ws), "refused limit", "even the right token, from that address")
            self.assertTrue(await room.play_key())
            await room.close()
        self.play(run)

    def test_a_game_of_another_version_is_refused_naming_it_to_both(self):
        async def run():
            room = await Room.make(self.relay.url, "10.0.0.1", id="hostversion")
            ws = await connect(self.relay.url, "10.0.0.2")
            await ws.send(f"join {room.code} guestversion")
            self.assertEqual(await receive(ws), "refused version hostversion")
            self.assertEqual(await receive(room.host), "visitor guestversion")
            self.assertEqual(await receive(room.guest), "visitor guestversion")
            self.assertTrue(await room.play_key())
            await room.close()
        self.play(run)

    def test_a_reader_that_reads_gets_a_long_game_past_the_send_queue(self):
        relay = Relay(RELAY, "--send-queue", "4096", "--messages-per-second", "10000", "--burst", "10000")
        self.addCleanup(relay.close)

        async def run():
            room = await Room.make(relay.url)
            for _ in range(400):  # some 8 KB of keys, twice the send queue
                self.assertTrue(await room.play_key())
                await room.host.send(f"hash {room.keys} 1")
                await room.guest.send(f"hash {room.keys} 1")
                await receive(room.host)  # the guest's hash
                await receive(room.guest)
            watcher = await connect(relay.url)
            await watcher.send(f"watch {room.code} detid")
            self.assertEqual(await receive(watcher), "history 400")
            self.assertTrue((await receive(watcher)).startswith(f"room {room.code} 0 "))
            self.assertEqual([await receive(watcher) for _ in range(4)],
                             ["peer 1 here", "peerhash 1 400 1", "peer 2 here", "peerhash 2 400 1"])
            seqs = [await receive(watcher) for _ in range(400)]
            self.assertEqual(seqs[-1], "seq 400 1 0 7400")
            self.assertTrue(await room.play_key())
            self.assertEqual(await receive(watcher), "seq 401 1 0 7401", "then it follows live")
            await watcher.close()
            await room.close()
        self.play(run)

    def test_a_reader_that_never_reads_is_cut_while_the_game_goes_on(self):
        relay = Relay(RELAY, "--send-queue", "4096", "--messages-per-second", "10000", "--burst", "10000")
        self.addCleanup(relay.close)

        async def run():
            room = await Room.make(relay.url)
            sleeper, _ = raw.upgrade(relay.port, receive_buffer=2048)
            self.addCleanup(sleeper.close)
            sleeper.sendall(raw.frame(0x1, f"watch {room.code} detid".encode()))
            # Its room's answer first: a watch the relay takes only after some keys (a slow machine)
            # catches up at its reader's pace, and one that never reads is then never past its catch-up.
            answer = b""
            while b"room " not in answer:
                chunk = sleeper.recv(4096)
                self.assertTrue(chunk, f"the relay closed the watch: {answer}")
                answer += chunk
            for _ in range(1500):  # some 30 KB of seqs: more than the kernel's buffer and the send queue
                self.assertTrue(await room.play_key())
                # Each member's hash, as a client sends it: one owing hashes for 5 s is announced quiet,
                # and on a slow machine the 1500 keys take longer than that.
                await room.host.send(f"hash {room.keys} 1")
                await room.guest.send(f"hash {room.keys} 1")
                await receive(room.host)  # the guest's hash
                await receive(room.guest)
            ending = []
            frames = raw.read_frames(sleeper, deadline=15, ending=ending)
            # Cut with 1008, or reset when its close frame was never read either.
            return ending[0] if ending[0] != "close" else frames[-1][1][:2]
        self.assertIn(asyncio.run(asyncio.wait_for(run(), 120)), ("reset", b"\x03\xf0"))

    def test_only_websocket_and_only_pages_it_allows(self):
        with self.assertRaises(urllib.error.HTTPError) as plain:
            urllib.request.urlopen(f"http://127.0.0.1:{self.relay.port}/etc/passwd", timeout=30)
        self.assertEqual(plain.exception.code, 426)
        self.assertNotIn("Server", plain.exception.headers)

        async def run():
            for origin in ("https://elsewhere.example", "null"):
                with self.assertRaises(websockets.InvalidStatusCode) as other_site:
                    await connect(self.relay.url, origin=origin)
                self.assertEqual(other_site.exception.status_code, 403, origin)
            ws = await connect(self.relay.url, origin=f"http://127.0.0.1:{self.relay.port}")
            self.assertNotIn("Server", ws.response_headers)
            await ws.send("host detid 0")
            self.assertTrue((await receive(ws)).startswith("room "))
            await ws.close()
        self.play(run)

    def test_null_origin_only_when_allowed(self):
        relay = Relay(RELAY, "--allow-origin", "null")
        self.addCleanup(relay.close)

        async def run():
            ws = await connect(relay.url, origin="null")
            await ws.send("host detid 0")
            self.assertTrue((await receive(ws)).startswith("room "))
            await ws.close()
        self.play(run)


# The raw frame, and the close code the relay must answer it with.
RFC_CASES = [
    ("a 64-bit length with its top bit set", raw.frame(0x1, b"", length=1 << 63), 1002),
    ("close code 5000", raw.close_frame(5000), 1002),
    ("close code 1005", raw.close_frame(1005), 1002),
    ("close code 1006", raw.close_frame(1006), 1002),
    ("close code 1015", raw.close_frame(1015), 1002),
    ("close code 1004", raw.close_frame(1004), 1002),
    ("close code 999", raw.close_frame(999), 1002),
    ("close code 2000", raw.close_frame(2000), 1002),
    ("a one-byte close payload", raw.frame(0x8, b"\x03"), 1002),
    ("an unmasked frame", b"\x81\x02hi", 1002),
    ("a reserved opcode", raw.frame(0x3, b"x"), 1002),
    ("close code 1000", raw.close_frame(1000), 1000),
    ("close code 4000, the application's", raw.close_frame(4000), 4000),
]


class WebSocketRulesTest(unittest.TestCase):
    def setUp(self):
        self.relay = Relay(RELAY)
        self.addCleanup(self.relay.close)

    def test_frames_against_the_rules_are_closed_with_1002(self):
        for name, data, expected in RFC_CASES:
            with self.subTest(name):
                sock, head = raw.upgrade(self.relay.port)
                self.assertTrue(head.startswith("HTTP/1.1 101"), head)
                sock.sendall(data)
                self.assertEqual(raw.close_code(sock, deadline=10), expected)
                sock.close()

    def test_a_ping_is_answered_with_its_payload(self):
        sock, _ = raw.upgrade(self.relay.port)
        self.addCleanup(sock.close)
        sock.sendall(raw.frame(0x9, b"still there?") + raw.close_frame(1000))
        self.assertEqual(raw.read_frames(sock)[0], (0xA, b"still there?"))

    def test_a_key_that_is_not_16_bytes_is_refused(self):
        for key in ("AAAAAAAAAAA=", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", "not base64 at all!!!!!==",
                    "AAAAAAAAAAAAAAAAAAAAAB=="):
            with self.subTest(key):
                sock, head = raw.upgrade(self.relay.port, key=key)
                self.assertTrue(head.startswith("HTTP/1.1 400"), head)
                sock.close()
        sock, head = raw.upgrade(self.relay.port)
        self.assertTrue(head.startswith("HTTP/1.1 101"), head)
        self.assertNotIn("Server:", head)
        sock.close()


class RelayWithoutProxyTest(unittest.TestCase):
    def test_forwarded_addresses_are_not_believed(self):
        relay = Relay(RELAY, "--connections-per-minute", "3")
        self.addCleanup(relay.close)

        async def run():
            kept = [await connect(relay.url, f"10.0.0.{n}") for n in range(3)]
            with self.assertRaises(websockets.InvalidStatusCode):
                await connect(relay.url, "10.0.0.99")
            for ws in kept:
                await ws.close()
        asyncio.run(asyncio.wait_for(run(), 120))

    def test_a_refusal_leaves_one_line_a_minute_with_its_count_and_no_address(self):
        relay = Relay(RELAY, "--trust-proxy", "127.0.0.1")

        async def run():
            for _ in range(5):
                ws = await connect(relay.url, "192.0.2.77")
                await ws.send("join AAAAAA detid")
                await closed_with(ws)
        asyncio.run(asyncio.wait_for(run(), 120))
        relay.stop()
        log = relay.process.stderr.read()
        relay.close()
        lines = [line for line in log.splitlines() if "unknown" in line]
        self.assertEqual(len(lines), 1, log)
        self.assertIn("192.0.2.0/24", lines[0])
        self.assertNotIn("192.0.2.77", log)
        self.assertNotIn("AAAAAA", log)


if __name__ == "__main__":
    unittest.main()
