#!/usr/bin/env python3
"""Coming back and watching, with the real binaries through a local relay:
Spieler 2 is killed mid-round and joins again with the same code, a third
player is refused while both seats are held, and a spectator who opens the
room mid-round ends with the same game as the players and the local replay."""
import os
import signal
import subprocess
import sys
import tempfile
import unittest

import leftovers
from relay import Relay, read, wait_for

RELAY, REPLAY = sys.argv.pop(1), sys.argv.pop(1)
leftovers.begin("net_rejoin")
# As in the network replay test: Spieler 1 sets up 3 aus 23 and moves first.
HOST_KEYS = ["N", "N", "Enter", "3", "3", "3", "3"]
GUEST_KEYS = ["3", "9", "3", "3", "1"]
DELIVERED = ["N", "N", "Enter", "3", "3", "3", "9", "3", "3", "3", "3", "1"]
OUTPUTS = ("state", "png")


class Replay:
    def __init__(self, dir, name, relay_url, keys, *role):
        self.files = {kind: os.path.join(dir, f"{name}.{kind}") for kind in OUTPUTS + ("log",)}
        args = [REPLAY, "--relay", relay_url, "--net-timeout", "30", *role, "--net-log", self.files["log"]]
        for kind in OUTPUTS:
            args += ["--" + kind, self.files[kind]]
        self.process = subprocess.Popen(args + ["--"] + keys, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True, cwd=dir)

    def log_has(self, text):
        return text in read(self.files["log"])

    def finish(self):
        out, err = self.process.communicate(timeout=60)
        return self.process.returncode, out, err

    def kill(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGCONT)
            self.process.kill()
            self.process.communicate()

    def read(self, kind):
        with open(self.files[kind], "rb") as f:
            return f.read()


class NetRejoinTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="net-rejoin-")
        self.addCleanup(self.dir.cleanup)
        self.relay = Relay(RELAY)
        self.addCleanup(self.relay.close)

    def replay(self, name, keys, *role):
        player = Replay(self.dir.name, name, self.relay.url, keys, *role)
        self.addCleanup(player.kill)
        return player

    def test_a_killed_guest_comes_back_a_third_is_refused_and_a_spectator_follows(self):
        code_file = os.path.join(self.dir.name, "code")
        host = self.replay("host", HOST_KEYS, "--host", "--code-file", code_file)
        code = wait_for("the room's code", lambda: read(code_file).strip() if read(code_file).endswith("\n") else "")
        # Each side is held still while the other moves, so that no answer can
        # outrun the signals: Spieler 1 plays its opening move while Spieler 2
        # is stopped, then Spieler 2 moves while Spieler 1 is stopped at its
        # next prompt and holds its seat.
        host.process.send_signal(signal.SIGSTOP)
        guest = self.replay("guest", GUEST_KEYS[:1], "--join", code)
        wait_for("Spieler 2's seat", lambda: guest.log_has("room " + code + " seat 2"))
        guest.process.send_signal(signal.SIGSTOP)
        host.process.send_signal(signal.SIGCONT)
        wait_for("Spieler 1's opening move", lambda: host.log_has("seq 4 seat 1"))
        host.process.send_signal(signal.SIGSTOP)
        guest.process.send_signal(signal.SIGCONT)
        wait_for("Spieler 2's move", lambda: guest.log_has("seq 5 seat 2"))

        third = self.replay("third", [], "--join", code)
        status, _, err = third.finish()
        self.assertEqual(status, 4, err)
        self.assertIn("Der Raum ist voll", err)

        guest.process.kill()
        guest.process.communicate()
        spectator = self.replay("spectator", [], "--watch", code)
        wait_for("the spectator caught up", lambda: spectator.log_has("seq 5 seat 2"))
        host.process.send_signal(signal.SIGCONT)
        wait_for("Spieler 1's answer", lambda: host.log_has("peer 2 away") and host.log_has("seq 6 seat 1"))

        back = self.replay("back", GUEST_KEYS[1:], "--join", code)
        for player in (host, back, spectator):
            status, out, err = player.finish()
            self.assertEqual(status, 0, err)
        self.assertIn("history of 6", read(back.files["log"]))
        self.assertIn("room " + code + " seat 2", read(back.files["log"]), "the free seat was taken back")

        local = os.path.join(self.dir.name, "local")
        run = subprocess.run([REPLAY, "--state", local + ".state", "--png", local + ".png", "--", *DELIVERED],
                             capture_output=True, text=True, timeout=60, cwd=self.dir.name)
        self.assertEqual(run.returncode, 0, run.stderr)
        for kind in OUTPUTS:
            with open(f"{local}.{kind}", "rb") as f:
                expected = f.read()
            for player in (host, back, spectator):
                self.assertEqual(player.read(kind), expected, f"{kind} of {player.files['log']}")


if __name__ == "__main__":
    unittest.main()
