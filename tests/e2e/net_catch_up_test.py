#!/usr/bin/env python3
"""A spectator's terminal that opens a room with a long past draws none of
it: `flammikorn --watch CODE` in a tmux pane whose every byte is recorded
catches up with rounds already played, at machine speed (the rounds' pauses
not waited for), and the bytes hold no text of any picture on the way; the
pane ends on the present picture, the host's last."""
import asyncio
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import leftovers
from relay import Relay, connect, read, receive, wait_for
from screen_words import found_in, words
from tmux_panes import Panes

GAME, RELAY, REPLAY = (os.path.abspath(path) for path in sys.argv[1:4])
del sys.argv[1:4]
leftovers.begin("net_catch_up")
# Against the computer, so that every key is the host's: three rounds, then the fourth's first moves.
ROUND = ["N", "Enter", "I", "2", "2", "2", "2", "2", "+6000", "Space"]
HOST_KEYS = ["J"] + ROUND * 3 + ["N", "Enter", "I", "2", "2"]


def rows(screen):
    """A screen's 25 rows, the sticks as one mark: the terminal draws them of finer blocks than the replay's text."""
    return [re.sub("[\u2580-\u259f]", "#", row.rstrip()) for row in (screen.splitlines() + [""] * 25)[:25]]


class StandingGuest:
    """Spieler 2 as a bare client that stays in the room and says nothing, so that the room lives on."""

    def __init__(self, url, code, game_id):
        self.joined, self.stop = threading.Event(), None
        self.thread = threading.Thread(target=asyncio.run, args=(self.run(url, code, game_id),), daemon=True)
        self.thread.start()
        if not self.joined.wait(30):
            raise AssertionError("the guest got no seat")

    async def run(self, url, code, game_id):
        ws = await connect(url)
        await ws.send(f"join {code} {game_id}")
        assert (await receive(ws)).startswith("room "), "the guest was refused"
        self.stop = asyncio.Event()
        self.loop = asyncio.get_running_loop()
        self.joined.set()
        reading = asyncio.ensure_future(self.drain(ws))
        await self.stop.wait()
        reading.cancel()
        await ws.close()

    @staticmethod
    async def drain(ws):
        async for _ in ws:
            pass

    def close(self):
        self.loop.call_soon_threadsafe(self.stop.set)
        self.thread.join(30)


class NetCatchUpTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="net-catch-up-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.relay = Relay(RELAY)
        self.addCleanup(self.relay.close)
        self.panes = Panes(self.dir)
        self.addCleanup(self.panes.close)

    def local_screens(self, keys):
        """The screen before the first of `keys` and after each, from the local replay."""
        screens = []
        for count in range(len(keys) + 1):
            if count and keys[count - 1].startswith("+"):
                continue
            path = os.path.join(self.dir, f"local-{count}.txt")
            run = subprocess.run([REPLAY, "--text", path, "--", *keys[:count]], capture_output=True, text=True,
                                 timeout=60)
            self.assertEqual(run.returncode, 0, run.stderr)
            screens.append(read(path))
        return screens

    def test_a_spectator_draws_nothing_of_the_past_and_then_the_present(self):
        files = {kind: os.path.join(self.dir, "host." + kind) for kind in ("code", "log", "text")}
        host = subprocess.Popen([REPLAY, "--relay", self.relay.url, "--net-timeout", "60", "--host",
                                 "--code-file", files["code"], "--net-log", files["log"], "--text", files["text"],
                                 "--", *HOST_KEYS], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: host.poll() is None and host.kill())
        code = wait_for("the room's code", lambda: read(files["code"]).strip() if read(files["code"]).endswith("\n")
                        else None)
        game_id = wait_for("the game's id", lambda: re.search(r"^\d+ game (\S+)$", read(files["log"]), re.M)).group(1)
        guest = StandingGuest(self.relay.url, code, game_id)
        self.addCleanup(guest.close)
        out, err = host.communicate(timeout=120)
        self.assertEqual(host.returncode, 0, err)
        played_ms = int(re.fullmatch(r"waiting (\d+)\n", out).group(1))  # the game's own time, its pauses included
        keys = int(re.findall(r"^\d+ seq (\d+) ", read(files["log"]), re.M)[-1])
        present = read(files["text"]).splitlines()

        # The pane waits for its recording before the game starts.
        go, recorded, log = (os.path.join(self.dir, name) for name in ("go", "bytes", "watcher.log"))
        self.panes.start("watcher", f"while [ ! -e {go} ]; do sleep 0.02; done; {GAME} --terminal --mute "
                                    f"--relay {self.relay.url} --watch {code} --net-log {log} 2>{self.dir}/watcher.err")
        self.panes.tmux("pipe-pane", "-t", "watcher", "-o", f"cat > {recorded}")
        open(go, "w").close()
        started = time.monotonic()
        wait_for("the spectator caught up", lambda: f"hash seq {keys} " in read(log))
        # At machine speed: the rounds' animations and pauses are not waited for.
        self.assertLess((time.monotonic() - started) * 1000, played_ms / 4)
        self.assertIn(f"history of {keys}", read(log))
        end = time.monotonic() + 20
        while rows(self.panes.screen("watcher")) != rows("\n".join(present)):
            self.assertLess(time.monotonic(), end, "the pane never showed the present picture:\n" +
                            self.panes.screen("watcher") + "\nbut the host's last:\n" + "\n".join(present))
            time.sleep(0.05)

        with open(recorded, "rb") as f:
            # What the picture got: the title (the status line, as the pane has no row for it) left out.
            written = re.sub(r"\x1b\][^\x07\x1b]*(\x07|\x1b\\)", "", f.read().decode("utf-8", "replace"))
        written = re.sub(r"\x1b[\[(][0-9;?]*[A-Za-z@`]", " ", written)  # the cursor's moves and the colours
        past = set()
        for screen in self.local_screens(HOST_KEYS):
            past |= words(screen)
        past -= words("\n".join(present))
        self.assertIn("<N>ormal", past, "the rounds' menu is among the pictures on the way")
        self.assertEqual(found_in(past, written), [], "drawn from the past")
        self.panes.key("watcher", "F1")
        wait_for("the spectator ended", lambda: "MODES-END" in self.panes.screen("watcher"))


if __name__ == "__main__":
    unittest.main()
