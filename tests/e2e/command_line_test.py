#!/usr/bin/env python3
"""The command lines of both binaries and the ways flammikorn cannot start:
each gives one clear line and its exit status at once, and never touches the
terminal."""
import os
import pty
import select
import subprocess
import sys
import time
import unittest

import leftovers

GAME, REPLAY = sys.argv.pop(1), sys.argv.pop(1)
leftovers.begin("command_line")
# No display and no sound: what a server or a container gives.
BARE = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "TERM")}
BARE["SDL_AUDIODRIVER"] = "dummy"


def in_pty(args, env):
    """Runs `args` on a new terminal; returns (exit status, what it wrote, seconds)."""
    started = time.monotonic()
    pid, master = pty.fork()
    if pid == 0:
        os.execve(args[0], args, env)
    out = b""
    while True:
        ready = select.select([master], [], [], 5)[0]
        if not ready:
            break
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    _, status = os.waitpid(pid, 0)
    os.close(master)
    return os.waitstatus_to_exitcode(status), out.decode("utf-8", "replace"), time.monotonic() - started


class CommandLineTest(unittest.TestCase):
    def test_bad_volumes_get_the_usage(self):
        for args, first in ((["--volume"], "flammikorn: --volume needs a value"),
                            (["--volume", "101"], "flammikorn: bad volume 101"),
                            (["--volume", "-1"], "flammikorn: bad volume -1"),
                            (["--volume", "loud"], "flammikorn: bad volume loud"),
                            (["--volume", "5.5"], "flammikorn: bad volume 5.5"),
                            (["--volume", ""], "flammikorn: bad volume ")):
            with self.subTest(args=args):
                result = subprocess.run([GAME] + args, capture_output=True, text=True, timeout=10, env=BARE)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr.splitlines()[0], first)
                self.assertIn("usage: flammikorn ", result.stderr)

    def test_help_version_and_unknown_options(self):
        for binary, name in ((GAME, "flammikorn"), (REPLAY, "flammikorn-replay")):
            cases = [
                (["--help"], 0, f"usage: {name} ", ""),
                (["--version"], 0, f"{name} 1.0.0\n", ""),
                (["--bogus"], 2, "", "unknown option" if name == "flammikorn" else "bad argument: --bogus"),
            ]
            for args, status, stdout, stderr in cases:
                with self.subTest(binary=name, args=args):
                    result = subprocess.run([binary] + args, capture_output=True, text=True, timeout=10, env=BARE)
                    self.assertEqual(result.returncode, status)
                    self.assertTrue(result.stdout.startswith(stdout), result.stdout)
                    if status == 2:
                        self.assertIn(stderr, result.stderr.splitlines()[0])
                        self.assertIn(f"usage: {name} ", result.stderr)
                    else:
                        self.assertEqual(result.stderr, "")

    def test_no_display_and_no_terminal(self):
        cases = [
            ([], BARE, "no display (DISPLAY and WAYLAND_DISPLAY are not set), and standard input is not a terminal"),
            (["--terminal"], dict(BARE, DISPLAY=":0"), "standard input is not a terminal"),
            ([], dict(BARE, DISPLAY=":987"), "no display (x11 not available), and standard input is not a terminal"),
        ]
        for args, env, message in cases:
            with self.subTest(args=args, display=env.get("DISPLAY")):
                started = time.monotonic()
                result = subprocess.run([GAME] + args, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                        timeout=10, env=env)
                self.assertLess(time.monotonic() - started, 1.0)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr, f"flammikorn: cannot start: {message}\n")

    def test_terminals_the_game_cannot_draw_in(self):
        cases = [
            (None, "TERM is not set"),
            ("", "TERM is not set"),
            ("dumb", "the terminal type TERM=dumb cannot place the cursor"),
            ("no-such-terminal", "the terminal type TERM=no-such-terminal is unknown to terminfo"),
        ]
        for term, message in cases:
            with self.subTest(term=term):
                env = dict(BARE) if term is None else dict(BARE, TERM=term)
                status, shown, seconds = in_pty([GAME], env)
                self.assertEqual(status, 1)
                self.assertLess(seconds, 1.0)
                self.assertEqual(shown.replace("\r\n", "\n"),
                                 f"flammikorn: cannot start: no display (DISPLAY and WAYLAND_DISPLAY are not set), "
                                 f"and {message}\n")
                self.assertNotIn("\x1b", shown, "nothing was sent to the terminal")


if __name__ == "__main__":
    unittest.main()
