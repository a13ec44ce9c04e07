#!/usr/bin/env python3
"""End-to-end test of the terminal device: flammikorn --terminal in tmux panes
of the sizes people have (80 x 25, 80 x 24, smaller, larger) and in other
locales, played against the computer with send-keys and read back with
capture-pane."""
import json
import os
import re
import pty
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import leftovers
import recording

GAME = os.path.abspath(sys.argv.pop(1))
REPLAY = os.path.join(os.path.dirname(GAME), "flammikorn-replay")
leftovers.begin("terminal")


def replayed_rows(events):
    """The text rows flammikorn-replay shows after `events` (a list, or a script file's path)."""
    with tempfile.TemporaryDirectory() as d:
        source = ["--script", events] if isinstance(events, str) else ["--"] + events
        subprocess.run([REPLAY, "--text", f"{d}/screen.txt"] + source, check=True, capture_output=True, timeout=60)
        with open(f"{d}/screen.txt", encoding="utf-8") as f:
            return f.read().split("\n")


class TmuxGame(unittest.TestCase):
    """The game in a tmux pane of a given size, its environment changed by `env`."""

    # Run after the game: its exit status and the terminal's modes.
    REPORT = ("echo EXIT=$?; stty -a | tr ' ;' '\\n\\n' | grep -x -e icanon -e echo -e -icanon -e -echo "
              "| tr '\\n' ' '; echo MODES-END")

    def start(self, columns=80, rows=25, env="", interactive=False, options=""):
        """The game in a pane of its own, or typed into an interactive shell's (with job control)."""
        self.dir = tempfile.mkdtemp(prefix="terminal-")
        self.socket = os.path.join(self.dir, "tmux.sock")
        self.addCleanup(self.tmux, "kill-server", check=False)
        # After the game the pane reports the exit status and the terminal's modes.
        command = f"{env} {GAME} --terminal {options} 2>{self.dir}/stderr.txt; {self.REPORT}"
        size = ["-x", str(columns), "-y", str(rows)]
        if interactive:
            self.tmux("new-session", "-d", *size, "-s", "game", "-c", self.dir, "env", "PS1=$ ", "bash", "--norc",
                      "--noprofile", "-i")
            self.tmux("send-keys", "-t", "game", "-l", command)
            self.tmux("send-keys", "-t", "game", "Enter")
        else:
            self.tmux("new-session", "-d", *size, "-s", "game", "sh", "-c", command + "; sleep 600")

    def end_game(self):
        """Ends this pane's server (and so its game) before a test starts another."""
        self.tmux("kill-server", check=False)

    def tmux(self, *args, check=True):
        env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8", SDL_AUDIODRIVER="dummy")
        return subprocess.run(["tmux", "-S", self.socket] + list(args), capture_output=True, text=True,
                              check=check, timeout=30, env=env)

    def screen(self, *options):
        return self.tmux("capture-pane", "-p", *options, "-t", "game").stdout

    def wait_for(self, text, seconds=15):
        deadline = time.time() + seconds
        while time.time() < deadline:
            shown = self.screen()
            if text in shown:
                return shown
            time.sleep(0.1)
        self.fail(f"never saw {text!r}; the pane shows:\n{self.screen()}")

    def wait_for_rows(self, expected, rows, seconds=15):
        """Waits until the pane's `rows` show what `expected` (text rows) has in them."""
        deadline = time.time() + seconds
        while True:
            shown = self.screen().split("\n")
            differing = [row for row in rows if shown[row].rstrip() != expected[row].rstrip()]
            if not differing:
                return shown
            if time.time() > deadline:
                self.fail(f"row {differing[0] + 1} is {shown[differing[0]]!r}, not {expected[differing[0]]!r}; "
                          f"the pane shows:\n{self.screen()}")
            time.sleep(0.1)

    def keys(self, *keys, pause=0.3):
        for key in keys:
            self.tmux("send-keys", "-t", "game", key)
            time.sleep(pause)

    def game_pid(self):
        """The game this pane's shell started (not one of another test running meanwhile)."""
        shell = self.tmux("display-message", "-p", "-t", "game", "#{pane_pid}").stdout.strip()
        with open(f"/proc/{shell}/task/{shell}/children") as f:
            return f.read().split()[0]

    def modes_after_exit(self):
        """Waits for the report's own line (in a shell the typed command shows the same words,
        and a restored screen may leave parts of it), then checks the status and the modes."""
        modes = {"icanon", "echo", "-icanon", "-echo"}
        deadline = time.time() + 15
        while True:
            shown = self.screen()
            reports = [words[:-1] for words in (line.split() for line in shown.split("\n"))
                       if len(words) > 1 and words[-1] == "MODES-END" and set(words[:-1]) <= modes]
            if reports:
                break
            self.assertLess(time.time(), deadline, f"no report of the modes; the pane shows:\n{shown}")
            time.sleep(0.1)
        self.assertEqual(re.findall(r"EXIT=(\d+)", shown)[-1:], ["0"], shown)
        self.assertEqual(sorted(reports[-1]), ["echo", "icanon"], shown)

    def play_a_round_against_the_computer(self, answered=False):
        """From the intro's question (or its answer) to the computer's win and F1; returns the result screen."""
        if not answered:
            self.wait_for("Spiel gegen Computer  (J/N)")
            self.keys("J")
        self.wait_for("<N>ormal - <E>igenes Spiel - <Q>uit")
        self.keys("N")
        self.wait_for("3  aus  23")
        self.keys("Enter")
        self.wait_for("Wer soll beginnen (I/D)")
        self.keys("I")
        # The person takes one stick each time; the computer wins after six moves.
        for _ in range(6):
            self.wait_for("Spieler1: ", seconds=10)
            self.keys("1", pause=1.2)
        result = self.wait_for("Computer hat gewonnen !", seconds=15)
        self.assertIn("Computer:    1", result)
        self.wait_for("<N>ormal - <E>igenes Spiel - <Q>uit")
        self.keys("F1")
        self.modes_after_exit()
        return result


class TerminalDeviceTest(TmuxGame):
    def setUp(self):
        self.start()

    def test_escape_sequences_are_read_whole_or_dropped_whole(self):
        self.wait_for("(J/N)")
        # Alt+D, then N typed at once after it: the intro ignores the first and takes the second.
        self.tmux("send-keys", "-t", "game", "-H", "1b", "64", "4e")
        self.wait_for("<N>ormal")
        self.keys("E", "5")
        self.wait_for("aus (23..60)")
        # CSI 2 3 ; 9 9 ~ is no key ncurses knows; read as characters it would type 23,
        # and 2 4 after it would be moves. Dropped whole, they are the count: 24 sticks.
        self.tmux("send-keys", "-t", "game", "-H", "1b", "5b", "32", "33", "3b", "39", "39", "7e")
        self.keys("2", "4")
        self.wait_for_rows(replayed_rows(["N", "E", "5", "2", "4"]), range(21, 25))

    def test_a_round_against_the_computer(self):
        intro = self.wait_for("Spiel gegen Computer  (J/N)")
        self.assertIn("F L A M M I K O R N", intro)
        self.assertEqual(intro.split("\n")[24].index("Spiel gegen Computer"), 25)
        self.assertIn("Es können 2 Personen gegeneinander oder eine Person ge-", intro)
        self.assertIn("3 Hölzer entfernen. Wer das letzte nehmen muß, verliert", intro)
        self.keys("J")
        menu = self.wait_for("<N>ormal - <E>igenes Spiel - <Q>uit")
        self.assertIn("<F1> - Quit", menu)
        self.assertIn("Computer:    0", menu)
        self.assertIn("▌", menu)  # sticks drawn from their pixels
        self.play_a_round_against_the_computer(answered=True)


    def test_ctrl_s_and_ctrl_q_do_not_stop_the_picture(self):
        self.wait_for("(J/N)")
        self.keys("C-s", "J")
        self.wait_for("<N>ormal - <E>igenes Spiel - <Q>uit")
        self.keys("C-q", "C-s", "F1")
        self.modes_after_exit()

    def test_without_a_sound_card_only_the_games_own_line_is_on_stderr(self):
        self.end_game()
        self.start(env="env -u SDL_AUDIODRIVER")  # whatever audio the machine has, ALSA without a card here
        self.wait_for("(J/N)")
        self.assertNotIn("ALSA", self.screen())
        self.keys("J", "F1")
        self.modes_after_exit()
        with open(os.path.join(self.dir, "stderr.txt")) as f:
            lines = f.read().splitlines()
        self.assertLessEqual(len(lines), 1, lines)
        for line in lines:
            self.assertTrue(line.startswith("flammikorn: no audio device ("), line)

    def test_ctrl_f12_saves_the_picture_and_writes_nothing_on_the_screen(self):
        self.end_game()
        pictures = tempfile.mkdtemp(prefix="pictures-")
        self.start(env=f"XDG_PICTURES_DIR={pictures}")
        self.wait_for("(J/N)")
        self.keys("J")
        before = self.wait_for("<N>ormal - <E>igenes Spiel - <Q>uit")
        expected = os.path.join(self.dir, "expected.png")
        subprocess.run([REPLAY, "--png", expected, "--", "J"], check=True, capture_output=True, timeout=60)
        with open(expected, "rb") as f:
            expected = f.read()
        self.keys("C-F12")
        deadline = time.time() + 15
        while True:  # until the picture is there whole
            shots = os.listdir(pictures)
            if len(shots) == 1:
                with open(os.path.join(pictures, shots[0]), "rb") as f:
                    if f.read() == expected:
                        break
            self.assertLess(time.time(), deadline, f"no picture of the menu in {pictures}: {shots}")
            time.sleep(0.1)
        self.assertRegex(shots[0], r"^flammikorn-\d{8}-\d{6}\.png$")
        self.assertEqual(self.screen(), before)
        self.keys("F1")
        self.modes_after_exit()

    def test_a_screenshot_that_cannot_be_written_is_named_after_the_game(self):
        self.end_game()
        self.start(env="XDG_PICTURES_DIR=/nonexistent/pictures")
        self.wait_for("(J/N)")
        self.keys("J")
        self.wait_for("<N>ormal - <E>igenes Spiel - <Q>uit")
        self.keys("C-F12", "F1")
        self.assertIn("EXIT=1", self.wait_for("MODES-END"))
        with open(os.path.join(self.dir, "stderr.txt")) as f:
            self.assertRegex(f.read(), r"^flammikorn: cannot write /nonexistent/pictures/flammikorn-\d{8}-\d{6}\.png: "
                                       r"No such file or directory\n$")

    def test_a_recorded_session_replays_to_the_same_end(self):
        self.end_game()
        session = os.path.join(tempfile.mkdtemp(prefix="record-"), "session.txt")
        self.start(env=f"SDL_AUDIODRIVER=dummy", options=f"--record {session}")
        self.wait_for("(J/N)")
        sender = recording.KeySender(lambda key: self.tmux("send-keys", "-t", "game", key))
        for key in ("J", "N", "Enter", "I"):
            sender.press(key, pause=0.6)  # a person's pauses
        prompt = "\n" + " " * 11 + "Spieler1:"  # the prompt row, not the score's
        for _ in range(2):  # four moves of one stick each: 9 sticks left, the round goes on
            self.wait_for(prompt, seconds=10)
            sender.press("1", pause=0.2)
            sender.press("1", pause=2.5)  # typed ahead while the stick goes, taken at the next prompt
        self.wait_for(prompt, seconds=10)
        # Until the pane shows the rows under the board the recording replays to.
        before_f1 = session + ".before-f1"
        deadline = time.time() + 30
        while True:
            with open(session) as f:
                lines = f.read().splitlines()
            with open(before_f1, "w") as f:
                f.write("\n".join(lines) + "\n")
            replayed = replayed_rows(before_f1)
            shown = self.screen().split("\n")
            if len([line for line in lines if line.startswith("+")]) == 4 + 4 and all(replayed[row].rstrip() == shown[row].rstrip() for row in range(21, 25)):
                break
            self.assertLess(time.time(), deadline, f"the pane never showed the replay of {lines}:\n{self.screen()}")
            time.sleep(0.2)
        sender.press("F1")
        self.modes_after_exit()
        with open(session) as f:
            lines = f.read().splitlines()
        recording.check_times(self, sender, lines)
        self.assertRegex(lines[0], r"^# Flammikorn \d+\.\d+\.\d+ session of \d{4}-\d\d-\d\d ")
        self.assertRegex(lines[-1], r"^\+\d+ F1$")
        self.assertTrue(all(re.fullmatch(r"\+\d+ \S+", line) for line in lines[1:]), lines)
        # Up to the last key before F1: the same screen's text rows, the same sticks and scores.
        with open(before_f1, "w") as f:
            f.write("\n".join(lines[:-1]) + "\n")
        out = tempfile.mkdtemp(prefix="replayed-", dir=self.dir)
        subprocess.run([REPLAY, "--script", before_f1, "--text", f"{out}/screen.txt", "--state", f"{out}/state.json"],
                       check=True, capture_output=True, timeout=60)
        with open(f"{out}/screen.txt") as f:
            replayed = f.read().split("\n")
        for row in range(21, 25):  # the rows of text under the board
            self.assertEqual(replayed[row].rstrip(), shown[row].rstrip(), f"row {row + 1}")
        with open(f"{out}/state.json") as f:
            state = json.load(f)
        left = sum(line.count("▌") for line in shown[7:20]) // 3  # each stick is three cells of ▌ high
        self.assertEqual(state["sticks_left"], left)
        self.assertIn(f"Spieler1:    {int(state['score_p1'])}", "\n".join(shown))
        # And the whole file, F1 too, replays to the program's end.
        result = subprocess.run([REPLAY, "--script", session], capture_output=True, text=True, timeout=60)
        self.assertTrue(result.stdout.startswith("ended "), result.stdout)

    def test_a_recording_that_cannot_be_written_stops_the_start(self):
        self.end_game()
        self.start(options="--record /nonexistent/session.txt")
        self.assertIn("EXIT=1", self.wait_for("MODES-END"))
        with open(os.path.join(self.dir, "stderr.txt")) as f:
            self.assertEqual(f.read(), "flammikorn: cannot write /nonexistent/session.txt: No such file or directory\n")

    def test_sighup_restores_the_terminal(self):
        self.wait_for("(J/N)")
        os.kill(int(self.game_pid()), signal.SIGHUP)
        self.modes_after_exit()


class ShellJobTest(TmuxGame):
    """The game started from an interactive shell, as a person does: the keys that send signals."""

    def setUp(self):
        self.start(interactive=True)

    def test_ctrl_backslash_ends_the_game_the_orderly_way(self):
        self.wait_for("(J/N)")
        self.keys("C-\\")
        self.modes_after_exit()
        self.assertFalse([f for f in os.listdir(self.dir) if f.startswith("core")], "no core dump")

    def test_ctrl_z_suspends_with_the_terminal_restored_and_redraws_on_fg(self):
        self.wait_for("(J/N)")
        pid = self.game_pid()
        self.keys("C-z", pause=0.5)
        shell = self.wait_for("Stopped")
        self.assertNotIn("(J/N)", shell, "the shell's screen is back")
        with open(f"/proc/{pid}/stat") as f:
            self.assertEqual(f.read().rsplit(")", 1)[1].split()[0], "T", "the game is stopped")
        self.tmux("send-keys", "-t", "game", "-l", "stty -a | grep -o -w -e -icanon -e -echo; echo MODES-WHILE-STOPPED")
        self.keys("Enter")
        screen = self.wait_for("\nMODES-WHILE-STOPPED")
        # What stty printed: after the command line's own echo, before the marker.
        stopped = screen.rsplit("echo MODES-WHILE-STOPPED", 1)[-1].split("MODES-WHILE-STOPPED", 1)[0]
        self.assertNotIn("-icanon", stopped, "the terminal is restored while the game is stopped")
        self.assertNotIn("-echo", stopped)
        self.keys("clear", "Enter", "fg", "Enter")
        self.wait_for("Spiel gegen Computer  (J/N)")
        self.keys("J")
        self.wait_for("<N>ormal - <E>igenes Spiel - <Q>uit")
        self.keys("F1")
        deadline = time.time() + 15
        while os.path.exists(f"/proc/{pid}"):
            self.assertLess(time.time(), deadline, "the game did not end after F1")
            time.sleep(0.1)
        # A resumed job ends the command line it stood in: the report is a command of its own.
        self.tmux("send-keys", "-t", "game", "-l", self.REPORT)
        self.keys("Enter")
        self.modes_after_exit()


class TerminalSizesTest(TmuxGame):
    """The terminal as people have it: 80 x 24, smaller, larger."""

    def test_a_whole_round_in_80_x_24(self):
        self.start(80, 24)
        intro = self.wait_for("Spiel gegen Computer  (J/N)")
        lines = intro.split("\n")
        self.assertIn("F L A M M I K O R N", lines[0])
        self.assertIn("Flammikorn  -  neu gebaut", intro)  # row 21, above the left-out row 24
        self.assertIn("Spiel gegen Computer  (J/N)", lines[23])
        result = self.play_a_round_against_the_computer()
        self.assertIn("Spieler1:    0", result)
        self.assertIn("╚═══", result)  # the board's frame whole

    def test_80_x_23_asks_for_a_larger_terminal(self):
        self.start(80, 23)
        self.wait_for("Flammikorn: bitte das Terminal auf 80 x 24 vergrößern")
        self.tmux("resize-window", "-t", "game", "-x", "80", "-y", "24")
        self.wait_for("Spiel gegen Computer  (J/N)")

    def test_120_x_40_centres_the_picture(self):
        self.start(120, 40)
        intro = self.wait_for("Spiel gegen Computer  (J/N)").split("\n")
        self.assertEqual(intro[7].index("F L A M M I K O R N"), 20 + 29)  # row 1 + 7, column 30 + 20
        self.assertEqual(intro[31].index("Spiel gegen Computer"), 20 + 25)
        self.assertEqual(intro[6].strip(), "")
        self.tmux("resize-window", "-t", "game", "-x", "100", "-y", "30")
        self.wait_for("\n" + " " * (10 + 29) + "F L A M M I K O R N")  # it follows the resize
        intro = self.screen().split("\n")
        self.assertEqual(intro[2].index("F L A M M I K O R N"), 10 + 29)


class TerminalLocaleTest(TmuxGame):
    """A locale without UTF-8 and a 256-colour terminal."""

    def test_the_c_locale_draws_with_line_drawing_and_spells_umlauts(self):
        self.start(80, 25, env="LC_ALL=C")
        intro = self.wait_for("Spiel gegen Computer  (J/N)")
        self.assertIn("3 Hoelzer entfernen. Wer das letzte nehmen muss, verliert", intro)
        self.assertIn("den  23  Hoelzer auf dem Bildschirm  ausgegeben.  Jeder", intro)
        self.keys("J")
        # tmux keeps the alternate character set's letters: q is a horizontal line, 0 a block.
        menu = self.wait_for("<N>ormal - <E>igenes Spiel - <Q>uit")
        self.assertIn("l" + "q" * 78 + "k", menu)
        self.assertIn("x    0a0a0a0a0a  0a0a0a0a0a", menu)  # sticks from their blocks
        self.assertIn("lqq  w    lqk", menu)  # the logo

    def test_256_colours_are_the_nearest_to_the_ega_palette(self):
        self.start(80, 25)
        self.wait_for("Spiel gegen Computer  (J/N)")
        self.keys("J")
        self.wait_for("<N>ormal - <E>igenes Spiel - <Q>uit")
        sent = set(re.findall(r"38;5;(\d+)", self.screen("-e")))
        self.assertIn("130", sent)  # the sticks brown, not ANSI yellow
        self.assertTrue(all(int(n) >= 16 for n in sent), sent)  # none of the terminal's own 16


class HangUpTest(unittest.TestCase):
    """The terminal going away (the SSH link drops) ends the game at once, without spinning."""

    def test_a_hang_up_ends_the_game_without_spinning(self):
        pid, master = pty.fork()
        if pid == 0:
            os.environ.update(TERM="xterm-256color", LC_ALL="C.UTF-8", SDL_AUDIODRIVER="dummy")
            os.execv(GAME, [GAME, "--terminal"])

        def drain(seconds, until=None):
            end, seen = time.time() + seconds, b""
            while time.time() < end:
                if select.select([master], [], [], 0.05)[0]:
                    seen = (seen + os.read(master, 65536))[-4096:]
                    if until is not None and until in seen:
                        return
            self.assertIsNone(until, f"never saw {until!r}")

        drain(30, until=b"(J/N)")  # the intro's question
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
