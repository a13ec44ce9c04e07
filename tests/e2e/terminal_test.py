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

import game_script
import leftovers
import recording
from locales import LATIN1, latin1_locales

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

    def start(self, columns=80, rows=25, env="", interactive=False, options="", through_script=False):
        """The game in a pane of its own, or typed into an interactive shell's (with job control),
        there run by a bash script of its own when `through_script`."""
        self.dir = tempfile.mkdtemp(prefix="terminal-")
        self.socket = os.path.join(self.dir, "tmux.sock")
        self.addCleanup(self.tmux, "kill-server", check=False)
        game = f"{env} {GAME} --terminal {options} 2>{self.dir}/stderr.txt"
        if through_script:
            game = game_script.through_script(self.dir, game)
        # After the game the pane reports the exit status and the terminal's modes.
        command = f"{game}; {self.REPORT}"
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

    def game_pid(self, seconds=15):
        """The game this pane's shell started, or its script (not one of another test running meanwhile)."""
        deadline = time.time() + seconds
        while time.time() < deadline:
            pending = [self.tmux("display-message", "-p", "-t", "game", "#{pane_pid}").stdout.strip()]
            while pending:
                pid = pending.pop()
                try:
                    if os.path.realpath(f"/proc/{pid}/exe") == os.path.realpath(GAME):
                        return pid
                    with open(f"/proc/{pid}/task/{pid}/children") as f:
                        pending += f.read().split()
                except OSError:
                    pass  # gone meanwhile
            time.sleep(0.1)
        self.fail("the game never started")

    def pane_modes(self):
        """The pane's terminal modes now, as stty reads them from outside."""
        tty = self.tmux("display-message", "-p", "-t", "game", "#{pane_tty}").stdout.strip()
        return subprocess.run(["stty", "-a", "-F", tty], capture_output=True, text=True, check=True,
                              timeout=30).stdout.replace(";", " ").split()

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

    def stop_and_continue(self, shown, key, then, stopped_pids, stop=None):
        """Ctrl+Z (or `stop`) while `shown` is on the screen, the shell's modes checked, `fg`, the
        game's modes and its picture back, and `key` taking it on to `then`."""
        self.wait_for(shown)
        if stop:
            stop()
        else:
            self.keys("C-z", pause=0.5)
        shell = self.wait_for("Stopped")
        self.assertNotIn(shown, shell, "the shell's screen is back")
        for pid in stopped_pids:
            deadline = time.time() + 15
            while self.process_state(pid) != "T" and time.time() < deadline:
                time.sleep(0.1)
            self.assertEqual(self.process_state(pid), "T", f"{pid} is stopped")
        # The shell's own modes while it runs a command (at its prompt readline has others).
        self.tmux("send-keys", "-t", "game", "-l", "stty -a | grep -o -w -e -icanon -e -echo; echo MODES-WHILE-STOPPED")
        self.keys("Enter")
        screen = self.wait_for("\nMODES-WHILE-STOPPED")
        # What stty printed: after the command line's own echo, before the marker.
        stopped = screen.rsplit("echo MODES-WHILE-STOPPED", 1)[-1].split("MODES-WHILE-STOPPED", 1)[0]
        self.assertNotIn("-icanon", stopped, "the terminal is restored while the game is stopped")
        self.assertNotIn("-echo", stopped)
        self.keys("clear", "Enter", "fg", "Enter")
        self.wait_for(shown)
        modes = self.pane_modes()
        self.assertIn("-icanon", modes, "the game's modes are back")
        self.assertIn("-echo", modes)
        self.keys(key)
        self.wait_for(then)

    @staticmethod
    def process_state(pid):
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]

    def suspend_three_times_and_end(self, stopped_pids):
        pid = self.game_pid()
        self.stop_and_continue("Spiel gegen Computer  (J/N)", "J", "<N>ormal - <E>igenes Spiel", [pid] + stopped_pids)
        self.stop_and_continue("<N>ormal - <E>igenes Spiel", "N", "3  aus  23", [pid] + stopped_pids)
        self.stop_and_continue("3  aus  23", "Space", "4  aus  ", [pid] + stopped_pids)
        self.keys("F1")
        deadline = time.time() + 15
        while os.path.exists(f"/proc/{pid}"):
            self.assertLess(time.time(), deadline, "the game did not end after F1")
            time.sleep(0.1)
        # A resumed job ends the command line it stood in: the report is a command of its own.
        self.tmux("send-keys", "-t", "game", "-l", self.REPORT)
        self.keys("Enter")
        self.modes_after_exit()

    def test_ctrl_z_suspends_with_the_terminal_restored_and_redraws_on_fg(self):
        self.suspend_three_times_and_end([])

    def test_ctrl_z_and_fg_when_a_script_started_the_game(self):
        self.tearDown()
        self.start(interactive=True, through_script=True)
        self.wait_for("(J/N)")
        script = self.tmux("display-message", "-p", "-t", "game", "#{pane_pid}").stdout.strip()
        with open(f"/proc/{script}/task/{script}/children") as f:
            script = f.read().split()[0]
        self.suspend_three_times_and_end([script])

    def test_kill_tstp_from_outside_suspends_as_ctrl_z_does(self):
        pid = self.game_pid()
        self.stop_and_continue("Spiel gegen Computer  (J/N)", "J", "<N>ormal - <E>igenes Spiel", [pid],
                               stop=lambda: os.kill(int(pid), signal.SIGTSTP))
        self.keys("F1")

    def test_an_orphaned_group_continued_waits_without_spinning(self):
        """Started as `(game &)`, its group has no shell to give it the foreground: continued,
        it must not keep asking for it."""
        self.wait_for("(J/N)")
        self.keys("C-\\")  # the shell's own game ends
        self.wait_for("MODES-END")
        pid_file = os.path.join(self.dir, "orphan.pid")
        self.tmux("send-keys", "-t", "game", "-l",
                  f"clear; ({GAME} --terminal --mute </dev/tty 2>/dev/null & echo $! >{pid_file})")
        self.keys("Enter")
        deadline = time.time() + 15
        while not (os.path.exists(pid_file) and open(pid_file).read().endswith("\n")):
            self.assertLess(time.time(), deadline, "the orphan never started")
            time.sleep(0.05)
        with open(pid_file) as f:
            pid = int(f.read())
        self.addCleanup(lambda: os.path.exists(f"/proc/{pid}") and os.kill(pid, signal.SIGKILL))
        self.wait_for("F L A M M I K O R N")

        def cpu_ticks():
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return int(fields[11]) + int(fields[12])

        before = cpu_ticks()
        os.kill(pid, signal.SIGCONT)
        # A spinning loop burns a whole CPU; an idle game not a tick in this second.
        watched_until = time.time() + 1.0
        while time.time() < watched_until:
            self.assertLess(cpu_ticks() - before, 30, "the continued orphan spins")
            time.sleep(0.1)
        self.assertEqual(self.process_state(pid), "S", "it waits")

    def test_a_stop_from_outside_comes_back_whole_on_fg(self):
        self.wait_for("(J/N)")
        pid = self.game_pid()
        subprocess.run(["kill", "-STOP", pid], check=True)  # no Ctrl+Z: the game restores nothing
        self.wait_for("Stopped")
        self.keys("clear", "Enter", "fg", "Enter")
        self.wait_for("Spiel gegen Computer  (J/N)")
        modes = self.pane_modes()
        self.assertIn("-icanon", modes, "the game's modes are back")
        self.assertIn("-echo", modes)
        self.keys("J")
        self.wait_for("<N>ormal - <E>igenes Spiel")
        self.keys("F1")

    def test_bg_and_kill_cont_keep_it_stopped_until_fg(self):
        self.wait_for("(J/N)")
        pid = self.game_pid()
        self.keys("C-z", pause=0.5)
        self.wait_for("Stopped")
        for resume in ("bg", f"kill -CONT {pid}"):
            self.keys("clear", "Enter", resume, "Enter", pause=1.0)
            # In the background it stops again (tty output) rather than draw on the shell's screen.
            deadline = time.time() + 15
            while self.process_state(pid) != "T" and time.time() < deadline:
                time.sleep(0.1)
            self.assertEqual(self.process_state(pid), "T")
            self.assertNotIn("(J/N)", self.screen())
        self.keys("clear", "Enter", "fg", "Enter")
        self.wait_for("Spiel gegen Computer  (J/N)")
        self.assertIn("-icanon", self.pane_modes())
        self.keys("J")
        self.wait_for("<N>ormal - <E>igenes Spiel")
        self.keys("F1")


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

    def test_40_columns_get_the_request_whole(self):
        self.start(40, 20)
        self.wait_for("Flammikorn: bitte das Terminal auf\n80 x 24 vergrößern")

    def test_keys_do_not_reach_the_game_while_it_asks_for_room_but_f1_does(self):
        self.start(80, 25)
        self.wait_for("Spiel gegen Computer  (J/N)")
        self.keys("J")
        self.wait_for("<N>ormal - <E>igenes Spiel - <Q>uit")
        self.tmux("resize-window", "-t", "game", "-x", "60", "-y", "20")
        self.wait_for("bitte das Terminal auf 80")
        self.keys("N", "Enter", pause=0.5)
        self.tmux("resize-window", "-t", "game", "-x", "80", "-y", "25")
        menu = self.wait_for("<N>ormal - <E>igenes Spiel - <Q>uit")
        self.assertNotIn("3  aus  23", menu, "N opened nothing unseen")
        self.tmux("resize-window", "-t", "game", "-x", "60", "-y", "20")
        self.wait_for("bitte das Terminal auf 80")
        self.keys("F1")
        self.modes_after_exit()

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
        self.assertIn("x    0a0a0a0a0a  0a0a0a0a0a", menu)  # sticks from their blocks, apart
        self.assertIn("lqq  w    lqk", menu)  # the logo
        self.keys("N")
        self.assertIn("x  3  aus  23  x .=Space", self.wait_for("3  aus  23"))  # the line-drawing set's arrow

    def test_a_latin1_locale_draws_solid_sticks_and_the_preset_arrow(self):
        locales = latin1_locales(self)
        self.start(80, 25, env=f"LOCPATH={locales} LC_ALL={LATIN1}")
        self.wait_for("Spiel gegen Computer  (J/N)")
        self.keys("J")
        menu = self.wait_for("<N>ormal - <E>igenes Spiel - <Q>uit")
        self.assertIn("x    0a0a0a0a0a  0a0a0a0a0a", menu)  # sticks solid and apart
        self.keys("N")
        # The pane reads UTF-8, so the Latin-1 umlauts would not show here; the arrow is the line-drawing set's.
        self.assertIn("x  3  aus  23  x .=Space", self.wait_for("3  aus  23"))

    def test_without_a_block_in_the_line_drawing_set_sticks_are_solid_spaces(self):
        # xterm-256color's line-drawing set has no block (ncurses would draw #) and no arrows.
        self.start(80, 25, env="LC_ALL=C TERM=xterm-256color")
        self.wait_for("Spiel gegen Computer  (J/N)")
        self.keys("J")
        menu = self.wait_for("<N>ormal - <E>igenes Spiel - <Q>uit")
        self.assertNotIn("#", menu)
        board = self.screen("-e").split("\n")[7:20]
        solid = sum(len(re.findall(r"\x1b\[48;5;130m\x0f? ", row)) for row in board)
        self.assertGreaterEqual(solid, 60 * 3, "each stick's body is three brown cells")
        self.keys("N")
        self.assertIn("x  3  aus  23  x v=Space", self.wait_for("3  aus  23"))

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
