#!/usr/bin/env python3
"""flammikorn-relay against abuse: each kind of bad client is cut the way it
should be, while a game in another room goes on unharmed."""
import asyncio
import sys
import unittest
import urllib.error
import urllib.request

import websockets

import leftovers
from relay import Relay, Room, closed_with, connect, receive

RELAY = sys.argv.pop(1)
leftovers.begin("relay_abuse")


class RelayAbuseTest(unittest.TestCase):
    def setUp(self):
        # Behind a proxy, so that each case can come from an address of its own.
        self.relay = Relay(RELAY, "--trust-proxy", "127.0.0.1", "--first-message", "2")
        self.addCleanup(self.relay.close)

    def play(self, test):
        asyncio.run(asyncio.wait_for(test(), 120))

    def test_each_abuse_is_cut_while_another_room_plays_on(self):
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

    def test_too_many_connections_from_one_address_are_refused(self):
        async def run():
            room = await Room.make(self.relay.url, "10.0.0.1")
            kept = []
            refused = None
            for _ in range(40):
                try:
                    kept.append(await connect(self.relay.url, "10.0.0.9"))
                except websockets.InvalidStatusCode as error:
                    refused = error.status_code
                    break
            self.assertEqual((len(kept), refused), (20, 429))
            self.assertTrue(await room.play_key())
            for ws in kept:
                await ws.close()
            await room.close()
        self.play(run)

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

    def test_a_game_of_another_version_is_refused_naming_it(self):
        async def run():
            room = await Room.make(self.relay.url, "10.0.0.1", id="hostversion")
            ws = await connect(self.relay.url, "10.0.0.2")
            await ws.send(f"join {room.code} guestversion")
            self.assertEqual(await receive(ws), "refused version hostversion")
            self.assertTrue(await room.play_key())
            await room.close()
        self.play(run)

    def test_only_websocket_and_only_pages_it_allows(self):
        with self.assertRaises(urllib.error.HTTPError) as plain:
            urllib.request.urlopen(f"http://127.0.0.1:{self.relay.port}/etc/passwd", timeout=30)
        self.assertEqual(plain.exception.code, 426)

        async def run():
            with self.assertRaises(websockets.InvalidStatusCode) as other_site:
                await connect(self.relay.url, origin="https://elsewhere.example")
            self.assertEqual(other_site.exception.status_code, 403)
            for origin in ("null", f"http://127.0.0.1:{self.relay.port}"):
                ws = await connect(self.relay.url, origin=origin)
                await ws.send("host detid 0")
                self.assertTrue((await receive(ws)).startswith("room "), origin)
                await ws.close()
        self.play(run)

    def test_sigterm_ends_it_cleanly(self):
        self.assertEqual(self.relay.stop(), 0)
        self.assertIn("stopped", self.relay.process.stderr.read())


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


if __name__ == "__main__":
    unittest.main()
