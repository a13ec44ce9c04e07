#!/usr/bin/env python3
"""The command lines of the three binaries and the ways flammikorn cannot start:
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

GAME, REPLAY, RELAY = sys.argv.pop(1), sys.argv.pop(1), sys.argv.pop(1)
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
    def test_usage_errors_are_one_line_and_where_to_find_help(self):
        cases = [  # (binary, arguments, the problem named)
            (GAME, ["--volume"], "--volume needs a value"),
            (GAME, ["--volume", "101"], "bad volume 101"),
            (GAME, ["--volume", "-1"], "bad volume -1"),
            (GAME, ["--volume", "loud"], "bad volume loud"),
            (GAME, ["--volume", "5.5"], "bad volume 5.5"),
            (GAME, ["--volume", ""], "bad volume "),
            (GAME, ["--window-size", "12x"], "bad window-size 12x"),
            (GAME, ["--window-size", "100x100"], "bad window-size 100x100"),
            (GAME, ["--window-size"], "--window-size needs a value"),
            (GAME, ["--volume=50"], "--volume takes its value as the next argument: --volume 50"),
            (GAME, ["--mute=yes"], "unknown option --mute=yes"),
            (GAME, ["--bogus"], "unknown option --bogus"),
            (GAME, ["-h"], "unknown option -h"),
            (GAME, ["--record"], "--record needs a file"),
            (GAME, ["--host", "--watch", "KXT7MA"], "--host, --join and --watch exclude each other"),
            (GAME, ["--watch", "B0B", "--relay", "ws://127.0.0.1:9"], "not a room code: B0B"),
            (GAME, ["--join", "KXT7MA", "--listen", "0.0.0.0:0"], "--listen runs the relay for the host (--host)"),
            (GAME, ["--page-url", "https://example.org/"],
             "--relay, --listen, --page-url, --code-file and --net-log are for a network game (--host, --join or --watch)"),
            (REPLAY, ["--relay", "ws://127.0.0.1:9", "--host", "--watch", "KXT7MA"],
             "bad argument: a network game needs --relay URL and one of --host, --join CODE and --watch CODE"),
            (REPLAY, ["--bogus"], "unknown option --bogus"),
            (REPLAY, ["--png=x.png"], "--png takes its value as the next argument: --png x.png"),
            (REPLAY, ["--max-ms", "0"], "bad argument: --max-ms 0"),
            (REPLAY, ["--text"], "bad argument: --text needs a value"),
            (REPLAY, ["-h"], "bad argument: -h"),
            (REPLAY, ["--scale", "5"], "bad argument: --scale 5"),
            (REPLAY, ["--net-timeout", "86401"], "bad argument: --net-timeout 86401"),
            (REPLAY, ["--help=yes"], "unknown option --help=yes"),
            (RELAY, ["--bogus"], "unknown option --bogus"),
            (RELAY, ["--seats=3"], "--seats takes its value as the next argument: --seats 3"),
            (RELAY, ["--listen"], "--listen needs a value"),
            (RELAY, ["--allow-origin", ""], "--allow-origin needs a value"),
            (RELAY, ["--seats", "17"], "bad value for --seats: 17"),
            (RELAY, ["--max-message", "15"], "bad value for --max-message: 15"),
            (RELAY, ["--rooms", "ten"], "bad value for --rooms: ten"),
            (RELAY, ["--burst", "99999999999999999999"], "bad value for --burst: 99999999999999999999"),
            (RELAY, ["listen"], "unknown option listen"),
            (RELAY, [], "--listen ADDR:PORT is needed, for example --listen 127.0.0.1:8765"),
        ]
        for binary, args, problem in cases:
            name = os.path.basename(binary)
            with self.subTest(binary=name, args=args):
                result = subprocess.run([binary] + args, capture_output=True, text=True, timeout=10, env=BARE)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertEqual(result.stderr, f"{name}: {problem}\nTry '{name} --help' for more information.\n")

    def test_help_and_version(self):
        for binary in (GAME, REPLAY, RELAY):
            name = os.path.basename(binary)
            for args, stdout in ((["--help"], f"usage: {name} "), (["--version"], f"{name} 1.0.0\n")):
                with self.subTest(binary=name, args=args):
                    result = subprocess.run([binary] + args, capture_output=True, text=True, timeout=10, env=BARE)
                    self.assertEqual((result.returncode, result.stderr), (0, ""))
                    self.assertTrue(result.stdout.startswith(stdout), result.stdout)
                with self.subTest(binary=name, args=args, stdout="/dev/full"):
                    with open("/dev/full", "w") as full:
                        result = subprocess.run([binary] + args, stdout=full, stderr=subprocess.PIPE, text=True,
                                                timeout=10, env=BARE)
                    self.assertEqual((result.returncode, result.stderr),
                                     (1, f"{name}: write error: No space left on device\n"))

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
