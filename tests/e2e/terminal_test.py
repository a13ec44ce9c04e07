#!/usr/bin/env python3
"""End-to-end test of the terminal device: flammikorn --terminal in an 80 x 25
tmux pane, played against the computer with send-keys and read back with
capture-pane."""
import os
import subprocess
import sys
import tempfile
import time
import unittest

GAME = sys.argv.pop(1)


class TerminalDeviceTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="terminal-")
        self.socket = os.path.join(self.dir, "tmux.sock")
        # After the game the pane reports the exit status and the terminal's modes.
        shell = f"{GAME} --terminal 2>{self.dir}/stderr.txt; echo EXIT=$?; stty -a | tr ' ;' '\\n\\n' | grep -x -e icanon -e echo -e -icanon -e -echo | tr '\\n' ' '; echo MODES-END; sleep 600"
        self.tmux("new-session", "-d", "-x", "80", "-y", "25", "-s", "game", "sh", "-c", shell)

    def tearDown(self):
        self.tmux("kill-server", check=False)

    def tmux(self, *args, check=True):
        env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8", SDL_AUDIODRIVER="dummy")
        return subprocess.run(["tmux", "-S", self.socket] + list(args), capture_output=True, text=True,
                              check=check, timeout=30, env=env)

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "game").stdout

    def wait_for(self, text, seconds=15):
        deadline = time.time() + seconds
        while time.time() < deadline:
            shown = self.screen()
            if text in shown:
                return shown
            time.sleep(0.1)
        self.fail(f"never saw {text!r}; the pane shows:\n{self.screen()}")

    def keys(self, *keys, pause=0.3):
        for key in keys:
            self.tmux("send-keys", "-t", "game", key)
            time.sleep(pause)

    def test_a_round_against_the_computer(self):
        intro = self.wait_for("Spiel gegen Computer  (J/N)")
        self.assertIn("F L A M M I K O R N", intro)
        self.assertIn("Es können 2 Personen gegeneinander oder eine Person ge-", intro)
        self.assertIn("3 Hölzer entfernen. Wer das letzte nehmen muß, verliert", intro)
        self.keys("J")
        menu = self.wait_for("<N>ormal - <E>igenes Spiel - <Q>uit")
        self.assertIn("<F1> - Quit", menu)
        self.assertIn("Computer:    0", menu)
        self.assertIn("▌", menu)  # sticks drawn from their pixels
        self.keys("N")
        self.wait_for("3  aus  23")
        self.keys("Enter")
        self.wait_for("Wer soll beginnen (I/D)")
        self.keys("I")
        self.wait_for("Spieler1:")
        # The person takes one stick each time; the computer wins after six moves.
        for _ in range(6):
            self.wait_for("Spieler1: ", seconds=10)
            self.keys("1", pause=1.2)
        result = self.wait_for("Computer hat gewonnen !", seconds=15)
        self.assertIn("Computer:    1", result)
        self.wait_for("<N>ormal - <E>igenes Spiel - <Q>uit")
        self.keys("F1")
        after = self.wait_for("MODES-END")
        self.assertIn("EXIT=0", after)
        self.assertRegex(after, r"\bicanon\b")
        self.assertRegex(after, r"\becho\b")
        self.assertNotIn("-icanon", after)


if __name__ == "__main__":
    unittest.main()
