#!/usr/bin/env python3
"""Two headless players through flammikorn-relay: the same game on both
machines, byte for byte, and the same as the local replay of the keys the
consoles got; the relay killed at a prompt ends both the orderly way."""
import asyncio
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

import leftovers
from net_proxy import Proxy
from relay import Relay, connect, read, receive

RELAY, REPLAY = sys.argv.pop(1), sys.argv.pop(1)
leftovers.begin("net_replay")
# Spieler 1 sets up a normal game of 3 aus 23 and moves first; Spieler 2 tries to take 9 once.
HOST_KEYS = ["N", "N", "Enter", "3", "3", "3", "3"]
GUEST_KEYS = ["3", "9", "3", "3", "1"]
# In turn: 1 2 1 2 (refused) 2 1 2 1 2.
DELIVERED = ["N", "N", "Enter", "3", "3", "3", "9", "3", "3", "3", "3", "1"]
OUTPUTS = ("state", "png", "tones")


def out_of_turn(text):
    """Spieler 2's keys while Spieler 1 sets the game up: three 3s once the first key is seen."""
    return ["3"] if text.startswith("seq 1 1 ") else []


class Player:
    def __init__(self, dir, name, relay_url, keys, *role, env=None):
        self.files = {kind: os.path.join(dir, f"{name}.{kind}") for kind in OUTPUTS + ("record", "log")}
        args = [REPLAY, "--relay", relay_url, "--net-timeout", "60", *role,
                "--record", self.files["record"], "--net-log", self.files["log"]]
        for kind in OUTPUTS:
            args += ["--" + kind, self.files[kind]]
        self.process = subprocess.Popen(args + ["--"] + keys, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True, cwd=dir, env=env)

    def finish(self):
        out, err = self.process.communicate(timeout=120)
        return self.process.returncode, out, err

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.communicate()

    def read(self, kind):
        with open(self.files[kind], "rb") as f:
            return f.read()


def wait_for_file(path, deadline=30):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        text = read(path)
        if text.endswith("\n"):
            return text.strip()
        time.sleep(0.02)
    raise AssertionError(f"{path} never came")


def local_replay(dir, name, *args):
    files = {kind: os.path.join(dir, f"{name}.{kind}") for kind in OUTPUTS}
    options = [x for kind in OUTPUTS for x in ("--" + kind, files[kind])]
    run = subprocess.run([REPLAY, *options, *args], capture_output=True, text=True, timeout=120, cwd=dir)
    assert run.returncode == 0, run.stderr
    result = {}
    for kind, path in files.items():
        with open(path, "rb") as f:
            result[kind] = f.read()
    return result


class NetReplayTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="net-replay-")
        self.addCleanup(self.dir.cleanup)
        self.relay = Relay(RELAY)
        self.addCleanup(self.relay.close)

    def play_a_round(self, url, env=None):
        code_file = os.path.join(self.dir.name, "code")
        if os.path.exists(code_file):
            os.remove(code_file)
        host = Player(self.dir.name, "host", url, HOST_KEYS, "--host", "--code-file", code_file, env=env)
        self.addCleanup(host.kill)
        code = wait_for_file(code_file)
        self.assertRegex(code, r"^[ACDEFHJKMNPRTUVWXY3479]{6}$")
        guest = Player(self.dir.name, "guest", url, GUEST_KEYS, "--join", code, env=env)
        self.addCleanup(guest.kill)
        for player in (host, guest):
            status, out, err = player.finish()
            self.assertEqual(status, 0, err)
            self.assertRegex(out, r"^waiting \d+\n$")
        return host, guest

    def test_both_replicas_end_identical_and_as_the_local_replay(self):
        cases = [("clean", {}), ("each message delayed 0 to 300 ms", {"most_delay_ms": 300}),
                 ("keys sent out of turn", {"inject": out_of_turn}),
                 ("Spieler 2's connection cut once", {"cut_after": 9}),
                 ("Spieler 2's link down for 3 s", {"cut_after": 9, "down_seconds": 3})]
        clean = local_replay(self.dir.name, "local", "--", *DELIVERED)
        for name, proxy_options in cases:
            with self.subTest(name):
                proxy = Proxy(self.relay.url, **proxy_options) if proxy_options else None
                try:
                    host, guest = self.play_a_round(proxy.url if proxy else self.relay.url)
                finally:
                    if proxy:
                        proxy.close()
                for kind in OUTPUTS:
                    self.assertEqual(host.read(kind), guest.read(kind), kind)
                    self.assertEqual(host.read(kind), clean[kind], f"{kind}: not the local replay's")
                self.assertEqual(host.read("record"), guest.read("record"))
                replayed = local_replay(self.dir.name, "record", "--script", host.files["record"])
                for kind in OUTPUTS:
                    self.assertEqual(replayed[kind], clean[kind], f"{kind}: the record replays otherwise")
                state = json.loads(host.read("state"))
                self.assertEqual((state["score_p1"], state["score_p2"]), (0, 1))
                if proxy_options.get("cut_after"):
                    self.assertEqual(proxy.cuts, 1)
                    # Tries at most 2 s apart: back within that of the link's return.
                    self.assertLess(proxy.back_at - (proxy.down_until or proxy.back_at), 2.5)
                    with open(guest.files["log"]) as log:
                        self.assertIn("resumed after", log.read())
                if proxy_options.get("inject"):
                    self.assertEqual(proxy.injected, 1)
                    with open(host.files["log"]) as log:
                        self.assertIn("out of turn, not applied", log.read())

    def test_through_a_tls_proxy_as_on_the_internet(self):
        cert, key = (os.path.join(self.dir.name, name) for name in ("cert.pem", "key.pem"))
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
                       check=True, capture_output=True, timeout=60)
        proxy = Proxy(self.relay.url, tls=(cert, key))
        self.addCleanup(proxy.close)
        self.assertTrue(proxy.url.startswith("wss://"))
        # The players trust that certificate alone.
        host, guest = self.play_a_round(proxy.url, env=dict(os.environ, SSL_CERT_FILE=cert))
        clean = local_replay(self.dir.name, "local", "--", *DELIVERED)
        for kind in OUTPUTS:
            self.assertEqual(host.read(kind), clean[kind], kind)
            self.assertEqual(guest.read(kind), clean[kind], kind)
        untrusted = subprocess.run([REPLAY, "--relay", proxy.url, "--host", "--net-timeout", "10"], capture_output=True,
                                   text=True, timeout=60, env=dict(os.environ, SSL_CERT_FILE=key))
        self.assertEqual(untrusted.returncode, 4)
        self.assertIn("cannot reach the relay", untrusted.stderr)

    def test_the_relay_killed_at_a_prompt_ends_the_game_with_a_message(self):
        code_file = os.path.join(self.dir.name, "code")
        host = Player(self.dir.name, "host", self.relay.url, HOST_KEYS[:4], "--host", "--code-file", code_file,
                      "--net-timeout", "3")
        self.addCleanup(host.kill)
        code = wait_for_file(code_file)
        with open(host.files["log"]) as log:
            game = next(line.split()[2] for line in log if line.split()[1] == "game")

        async def guest_waits_at_its_prompt():
            # Spieler 2 here is a bare client: it joins, watches the keys and never answers.
            ws = await connect(self.relay.url)
            await ws.send(f"join {code} {game}")
            seen = []
            while len(seen) < len(HOST_KEYS[:4]):
                text = await receive(ws)
                if text.startswith("seq "):
                    seen.append(text)
            await asyncio.sleep(0.2)  # the host's console reaches Spieler 2's prompt
            self.relay.process.kill()
            killed = time.monotonic()
            status, out, err = await asyncio.get_running_loop().run_in_executor(None, host.finish)
            return killed, status, out, err
        killed, status, out, err = asyncio.run(asyncio.wait_for(guest_waits_at_its_prompt(), 120))
        self.assertLess(time.monotonic() - killed, 5)
        self.assertEqual(status, 4, err)
        self.assertIn("Verbindung zum Spielserver verloren", err)
        self.assertRegex(out, r"^stopped \d+\n$")
        local = local_replay(self.dir.name, "local", "--", *HOST_KEYS[:4])
        self.assertEqual(host.read("state"), local["state"], "no key was applied after the relay went")


if __name__ == "__main__":
    unittest.main()
