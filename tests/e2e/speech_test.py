#!/usr/bin/env python3
"""End-to-end test of flammikorn --speak: a whole game against the computer in
a terminal (tmux), played by listening, with a stand-in for speech-dispatcher's
library that writes down what it is handed; and the game without the library,
which says so once and plays on."""
import os
import subprocess
import sys
import time
import unittest

import leftovers
import spoken

GAME = os.path.abspath(sys.argv.pop(1))
FAKE_LIBRARY_DIR = os.path.abspath(sys.argv.pop(1))
REPLAY = os.path.join(os.path.dirname(GAME), "flammikorn-replay")
FOLDER = leftovers.begin("speech")

# The names tmux's send-keys gives the game's keys.
TMUX_KEYS = {"Enter": "Enter"}


def installed_speechd():
    listed = subprocess.run(["/sbin/ldconfig", "-p"], capture_output=True, text=True).stdout
    return "libspeechd.so.2" in listed


class SpeakingGame(unittest.TestCase):
    def start(self, name, env):
        self.dir = os.path.join(FOLDER, name)
        os.makedirs(self.dir)
        self.socket = os.path.join(self.dir, "tmux.sock")
        self.stderr = os.path.join(self.dir, "stderr.txt")
        self.addCleanup(self.tmux, "kill-server", check=False)
        command = f"env {env} {GAME} --terminal --speak --mute 2>{self.stderr}; echo EXIT=$?; sleep 600"
        self.tmux("new-session", "-d", "-x", "80", "-y", "25", "-s", "game", "sh", "-c", command)

    def tmux(self, *args, check=True):
        env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        return subprocess.run(["tmux", "-S", self.socket] + list(args), capture_output=True, text=True,
                              check=check, timeout=30, env=env)

    def press(self, key):
        self.tmux("send-keys", "-t", "game", TMUX_KEYS.get(key, key))

    def wait_until(self, what, check, seconds=30):
        deadline = time.monotonic() + seconds
        while not check():
            if time.monotonic() > deadline:
                self.fail(f"{what} never came")
            time.sleep(0.05)

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "game").stdout

    def test_a_whole_game_is_said_as_the_replay_says_it(self):
        log = os.path.join(FOLDER, "speechd.log")
        self.start("spoken", f"LD_LIBRARY_PATH={FAKE_LIBRARY_DIR} FLAMMIKORN_FAKE_SPEECHD_LOG={log}")

        def handed():
            if not os.path.exists(log):
                return []
            with open(log, encoding="utf-8") as f:
                return [line.split("\t", 1) for line in f.read().splitlines()]

        def said():
            return [(text, call == "important") for call, text in handed() if call in ("message", "important")]

        def said_so_far(expected, seconds):
            self.wait_until(f"{expected[-1]} (said: {said()[-3:]})", lambda: said() == expected, seconds)

        keys, expected = spoken.play(REPLAY, said_so_far, self.press)
        self.wait_until("the game's end", lambda: "EXIT=0" in self.screen())
        self.assertEqual(said(), expected)
        self.assertEqual(keys.count("Q"), 1)
        self.assertEqual(sum(urgent for _, urgent in expected), 2)  # both rounds' ends, said at once
        self.assertIn(("Nur J oder N", False), expected)  # the intro's refused key
        calls = [call for call, _ in handed()]
        self.assertEqual(calls[:2], ["open", "language"])
        self.assertEqual(handed()[1][1], "de")
        self.assertEqual(calls[-1], "close")
        with open(self.stderr, encoding="utf-8") as f:
            self.assertEqual(f.read(), "")

    @unittest.skipIf(installed_speechd(), "speech-dispatcher's library is installed here")
    def test_without_speech_dispatcher_one_line_says_so_and_the_game_plays(self):
        self.start("silent", "")
        self.wait_until("the intro", lambda: "Spiel gegen Computer" in self.screen())
        self.press("N")
        self.wait_until("the menu", lambda: "<Q>uit" in self.screen())
        self.press("Q")
        self.wait_until("the game's end", lambda: "EXIT=0" in self.screen())
        with open(self.stderr, encoding="utf-8") as f:
            self.assertEqual(f.read(), "flammikorn: keine Sprachausgabe: libspeechd.so.2 fehlt (Paket speech-dispatcher)\n")


if __name__ == "__main__":
    unittest.main()
