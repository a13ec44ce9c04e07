#!/usr/bin/env python3
"""End-to-end test of the terminal device: flammikorn --terminal in an 80 x 25
tmux pane, played against the computer with send-keys and read back with
capture-pane."""
import os
import pty
import select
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

    def modes_after_exit(self):
        after = self.wait_for("MODES-END")
        self.assertIn("EXIT=0", after)
        self.assertRegex(after, r"\bicanon\b")
        self.assertRegex(after, r"\becho\b")
        self.assertNotIn("-icanon", after)
        self.assertNotIn("-echo", after)

    def test_escape_sequences_are_read_whole_or_dropped_whole(self):
        self.wait_for("(J/N)")
        # Alt+D, then N typed at once after it: the intro ignores the first and takes the second.
        self.tmux("send-keys", "-t", "game", "-H", "1b", "64", "4e")
        self.wait_for("<N>ormal")
        self.keys("E", "5")
        self.wait_for("aus (23..60)")
        # CSI 2 3 ; 9 9 ~ is no key ncurses knows; read as characters it would type 23.
        self.tmux("send-keys", "-t", "game", "-H", "1b", "5b", "32", "33", "3b", "39", "39", "7e")
        time.sleep(1.0)
        row = [line for line in self.screen().split("\n") if "Wegnehmen" in line][0]
        self.assertTrue(row.rstrip().endswith("aus (23..60)"), row)
        self.keys("2", "4")
        self.wait_for("Spieler1:")

    def test_sighup_restores_the_terminal(self):
        self.wait_for("(J/N)")
        pid = subprocess.run(["pgrep", "-n", "-f", f"{GAME} --terminal"], capture_output=True, text=True).stdout.split()[0]
        subprocess.run(["kill", "-HUP", pid], check=True)
        self.modes_after_exit()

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
        self.modes_after_exit()


class HangUpTest(unittest.TestCase):
    """The terminal going away (the SSH link drops) ends the game at once, without spinning."""

    def test_a_hang_up_ends_the_game_without_spinning(self):
        pid, master = pty.fork()
        if pid == 0:
            os.environ.update(TERM="xterm-256color", LC_ALL="C.UTF-8", SDL_AUDIODRIVER="dummy")
            os.execv(GAME, [GAME, "--terminal"])

        def drain(seconds):
            end = time.time() + seconds
            while time.time() < end:
                if select.select([master], [], [], 0.05)[0]:
                    os.read(master, 65536)

        drain(2.0)
        os.write(master, b"N")
        drain(0.05)  # the sticks are being laid out: a queue of tones to wind down
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        ticks = os.sysconf("SC_CLK_TCK")
        cpu_before = (int(fields[11]) + int(fields[12])) / ticks
        hung_up = time.time()
        os.close(master)
        _, status, usage = os.wait4(pid, 0)
        wall = time.time() - hung_up
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)
        self.assertLess(wall, 10)
        self.assertLess(usage.ru_utime + usage.ru_stime - cpu_before, 0.5 * wall + 0.05)


if __name__ == "__main__":
    unittest.main()
