#!/usr/bin/env python3
"""Two players of one game in two tmux panes, in real time, through
flammikorn-relay: both panes show the same picture at each prompt, a key
typed out of turn changes nothing on either, a key typed during one's own
animation reaches one's next prompt, a key typed while one's link is down
arrives once the link is back, once, and after Q both end with the terminal
restored; after a lost room or a desync, F1 ends with the status that says so."""
import asyncio
import os
import re
import shutil
import sys
import tempfile
import threading
import time
import unittest

import leftovers
from net_proxy import Proxy
from relay import Relay, connect, read, receive
from tmux_panes import Panes

GAME, RELAY = os.path.abspath(sys.argv.pop(1)), os.path.abspath(sys.argv.pop(1))
leftovers.begin("net_terminal")


class NetTerminalTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="net-terminal-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.relay = Relay(RELAY)
        self.addCleanup(self.relay.close)
        self.panes = Panes(self.dir)
        self.addCleanup(self.panes.close)
        self.screen, self.title, self.key = self.panes.screen, self.panes.title, self.panes.key

    def start(self, name, options, rows=25, relay=None):
        self.panes.start(name, f"{GAME} --terminal --mute --relay {relay or self.relay.url} {options} "
                               f"--net-log {self.log(name)} 2>{self.dir}/{name}.err", rows=rows)

    def log(self, name):
        return os.path.join(self.dir, name + ".log")

    def both_show(self, text, seconds=30, shows=None):
        """Waits until both panes show the same picture, with `text` in it."""
        shows = shows or (lambda screen: text in screen)
        deadline = time.time() + seconds
        while time.time() < deadline:
            host, guest = self.screen("host"), self.screen("guest")
            if shows(host) and host == guest:
                return host
            time.sleep(0.1)
        self.fail(f"the panes never both showed {text!r}:\n{self.screen('host')}\n{self.screen('guest')}")

    def prompt(self, player):
        """Both panes at the move prompt of `player`, the picture alike."""
        label = f"Spieler{player}:"
        # The prompt's label stands in column 12; the scores' labels further right.
        return self.both_show(label, shows=lambda screen: any(line[11:20] == label for line in screen.splitlines()))

    def ended(self, name, seconds=30, status=0):
        deadline = time.time() + seconds
        while time.time() < deadline:
            shown = self.screen(name)
            if "MODES-END" in shown:
                after = shown.rsplit("EXIT=", 1)[-1]
                self.assertRegex(after, rf"^{status}\b",
                                f"{name}: {shown}\n{read(os.path.join(self.dir, name + '.err'))}")
                self.assertRegex(after, r"\bicanon\b")
                self.assertRegex(after, r"\becho\b")
                return
            time.sleep(0.1)
        self.fail(f"{name} did not end:\n{self.screen(name)}")

    def start_both(self, host_rows=25, guest_relay=None):
        code_file = os.path.join(self.dir, "code")
        self.start("host", f"--host --code-file {code_file}", rows=host_rows)
        deadline = time.time() + 30
        while not read(code_file).endswith("\n"):
            self.assertLess(time.time(), deadline, "the host made no room")
            time.sleep(0.05)
        code = read(code_file).strip()
        self.start("guest", f"--join {code}", relay=guest_relay)
        if host_rows == 25:
            self.both_show("F L A M M I K O R N")
            # Keys typed before a player knows the other is there are dropped.
            self.title_says("host", "Spieler 2 da")
        return code

    def to_spieler_2s_first_move(self):
        """Spieler 1 sets up 3 aus 23 and takes 3: both at Spieler 2's prompt."""
        self.key("host", "n", "n")
        self.both_show("3  aus  23")
        self.key("host", "Enter")
        self.prompt(1)
        self.key("host", "3")
        self.prompt(2)

    def title_says(self, name, text, seconds=30):
        deadline = time.time() + seconds
        while text not in self.title(name):
            self.assertLess(time.time(), deadline, f"{name}: {self.title(name)}")
            time.sleep(0.1)

    def test_the_status_stands_below_the_picture_where_there_is_a_row(self):
        code = self.start_both(host_rows=26)
        deadline = time.time() + 30
        while True:
            host, guest = self.screen("host").split("\n"), self.screen("guest").split("\n")
            # The host's 26th row holds the status; the guest's 25 rows have none, so its title does.
            if f"Raum {code}" in host[25] and host[:25] == guest[:25] and "F L A M M I K O R N" in host[0]:
                break
            self.assertLess(time.time(), deadline, "\n".join(host + guest))
            time.sleep(0.1)
        self.assertIn(f"Raum {code}", self.title("guest"))
        self.assertNotIn("Raum", "\n".join(guest))

    def test_the_relay_gone_both_say_so_and_f1_ends_each(self):
        self.start_both()
        self.key("host", "n")
        self.both_show("<Q>uit")
        picture = self.screen("host")
        self.relay.process.kill()
        killed = time.time()
        for name in ("host", "guest"):
            while "Verbindung zum Spielserver verloren" not in self.title(name):
                self.assertLess(time.time() - killed, 5, f"{name}: {self.title(name)}")
                time.sleep(0.1)
        self.assertEqual(self.screen("host"), picture, "the picture stays")
        self.key("host", "q")  # no relay, no key; but F1 ends the game
        self.key("host", "F1")
        self.ended("host")
        self.key("guest", "F1")
        self.ended("guest")

    def test_after_the_relay_came_back_without_the_room_f1_ends_each_saying_the_room_was_lost(self):
        self.start_both()
        self.key("host", "n")
        self.both_show("<Q>uit")
        port = self.relay.port
        self.relay.close()
        self.relay = Relay(RELAY, port=port)  # a restarted relay: the room is gone
        self.addCleanup(self.relay.close)
        for name in ("host", "guest"):
            deadline = time.time() + 30
            while "Den Raum gibt es nicht mehr" not in self.title(name):
                self.assertLess(time.time(), deadline, f"{name}: {self.title(name)}")
                time.sleep(0.1)
            self.key(name, "F1")
            self.ended(name, status=4)

    def test_after_the_machines_differed_f1_ends_with_the_desync_status(self):
        code_file = os.path.join(self.dir, "code")
        self.start("host", f"--host --code-file {code_file}")
        deadline = time.time() + 30
        while not read(code_file).endswith("\n"):
            self.assertLess(time.time(), deadline, "the host made no room")
            time.sleep(0.05)
        code = read(code_file).strip()

        async def guest_whose_hashes_differ():
            ws = await connect(self.relay.url)  # the refusal names the room's version
            await ws.send(f"join {code} 0.0.0-00000000")
            refusal = (await receive(ws)).split()
            await ws.close()
            self.assertEqual(refusal[:2], ["refused", "version"], refusal)
            ws = await connect(self.relay.url)
            try:
                await ws.send(f"join {code} {refusal[2]}")
                while True:
                    words = (await receive(ws)).split()
                    if words[0] == "room":
                        # The host drops keys typed before it knows that Spieler 2 is there.
                        await asyncio.to_thread(self.title_says, "host", "Spieler 2 da")
                        self.key("host", "n")
                    if words[0] == "seq":
                        await ws.send(f"hash {words[1]} 0123456789abcdef")
                    if words[0] == "peer" and words[2] == "gone":
                        return
            finally:
                await ws.close()

        failures = []

        def guest_thread():
            try:
                asyncio.run(guest_whose_hashes_differ())
            except Exception as e:  # the test's thread says it
                failures.append(e)

        guest = threading.Thread(target=guest_thread, daemon=True)
        guest.start()
        deadline = time.time() + 30
        while "die Spiele weichen ab" not in self.title("host"):
            self.assertFalse(failures, f"the guest: {failures}")
            self.assertLess(time.time(), deadline, f"host: {self.title('host')}")
            time.sleep(0.1)
        self.key("host", "F1")
        self.ended("host", status=5)
        guest.join(timeout=30)
        self.assertFalse(failures or guest.is_alive(), f"the relay never said that the host had gone: {failures}")

    def test_f1_leaves_only_its_own_game_and_the_same_command_comes_back(self):
        code = self.start_both()
        self.to_spieler_2s_first_move()
        self.key("guest", "F1")
        self.ended("guest")
        self.title_says("host", "Spieler 2 hat das Spiel verlassen")
        # The same command takes the seat back and catches up; a spectator follows from the first key.
        self.panes.tmux("kill-session", "-t", "guest")
        self.start("guest", f"--join {code}")
        self.prompt(2)
        self.start("watcher", f"--watch {code}")
        deadline = time.time() + 30
        while self.screen("watcher") != self.screen("host"):
            self.assertLess(time.time(), deadline, f"the spectator:\n{self.screen('watcher')}")
            time.sleep(0.1)
        self.title_says("watcher", "Zuschauer")
        self.key("watcher", "3")  # a spectator has no keys
        self.key("guest", "3")
        self.prompt(1)
        self.assertEqual(self.screen("watcher"), self.screen("host"))
        for name in ("host", "guest", "watcher"):
            self.key(name, "F1")
            self.ended(name)

    def test_a_key_typed_while_the_link_is_down_arrives_once(self):
        proxy = Proxy(self.relay.url)
        self.addCleanup(proxy.close)
        self.start_both(guest_relay=proxy.url)
        self.to_spieler_2s_first_move()
        proxy.cut_now(3)
        self.title_says("guest", "Verbindung zum Spielserver verloren")
        self.key("guest", "2")  # at its own prompt, with no link
        self.assertLess(time.monotonic(), proxy.down_until, "typed after the link was back")
        self.prompt(1)
        self.assertIn("resumed after", read(self.log("guest")))
        # The relay's stream has Spieler 2's one key once, on both machines.
        for name in ("host", "guest"):
            self.assertEqual(len(re.findall(r"^\d+ seq \d+ seat 2 ", read(self.log(name)), re.M)), 1, name)
        for name in ("host", "guest"):
            self.key(name, "F1")
            self.ended(name)

    def test_two_terminals_play_one_round(self):
        self.start_both()
        # Spieler 2 answers the intro out of turn: dropped on both machines (J would be against the computer).
        self.key("guest", "j")
        deadline = time.time() + 30
        while "Spieler 1 ist am Zug" not in self.title("guest"):
            self.assertLess(time.time(), deadline, self.title("guest"))
            time.sleep(0.1)
        self.assertIn("Raum ", self.title("host"))
        # Two people; the menu's N typed while the board fills, Spieler 1's own animation.
        self.key("host", "n", "n")
        self.both_show("3  aus  23")
        self.key("host", "Enter")
        moves = [(1, "3"), (2, "9"), (2, "3"), (1, "3"), (2, "3"), (1, "3"), (2, "3"), (1, "3"), (2, "1")]
        for player, take in moves:
            self.prompt(player)
            self.key("host" if player == 1 else "guest", take)
        # Spieler 2 left the last stick: the result, then the menu again.
        self.both_show("<Q>uit", seconds=60)
        self.key("host", "q")
        self.ended("host")
        self.ended("guest")


if __name__ == "__main__":
    unittest.main()
