#!/usr/bin/env python3
"""End-to-end test of the terminal device's pixel picture: flammikorn
--terminal in Debian's xterm emulating a VT340 (sixel graphics) under Xvfb,
its window read back from the X server and compared, pixel for pixel, with
what flammikorn-replay draws for the same keys, enlarged."""
import math
import os
import subprocess
import sys
import tempfile
import time
import unittest

import game_script
import leftovers
import picture
from xvfb import Xvfb

GAME, REPLAY = sys.argv.pop(1), sys.argv.pop(1)
leftovers.begin("sixel")
COLUMNS, ROWS = 220, 80


def enlarged_rows(expected, width, height):
    """The replay's picture at width x height, each pixel the one under its centre, as RGB rows."""
    source_width, source_height, indices, palette = expected
    colours = [bytes(c) for c in palette]
    x_map = [(2 * x + 1) * source_width // (2 * width) for x in range(width)]
    by_source_row = {}
    rows = []
    for y in range(height):
        source_y = (2 * y + 1) * source_height // (2 * height)
        if source_y not in by_source_row:
            line = indices[source_y * source_width:(source_y + 1) * source_width]
            by_source_row[source_y] = b"".join(colours[line[x]] for x in x_map)
        rows.append(by_source_row[source_y])
    return rows


def taps(size, source):
    """For each output pixel along an axis: the two source pixels it mixes and the second's
    share of 256, sampling the whole-number enlargement linearly between pixel centres."""
    factor = -(-size // source)
    enlarged = source * factor
    out = []
    for i in range(size):
        at = min(max((i + 0.5) * enlarged / size - 0.5, 0.0), enlarged - 1.0)
        left = int(at)
        right = min(left + 1, enlarged - 1)
        first, second = left // factor, right // factor
        weight = 0 if first == second else math.floor((at - left) * 256 + 0.5)
        out.append((first, first, 0) if weight == 0 else (second, second, 0) if weight == 256 else (first, second, weight))
    return out


def mix(a, b, weight):
    return tuple((x * (256 - weight) + y * weight + 128) >> 8 for x, y in zip(a, b)) if weight and a != b else a


def smoothly_enlarged_rows(expected, width, height):
    """The replay's picture at width x height as the window enlarges it, as RGB rows."""
    source_width, source_height, indices, palette = expected
    columns = taps(width, source_width)
    scaled = {}  # source row -> its colours across

    def across(row):
        if row not in scaled:
            line = indices[row * source_width:(row + 1) * source_width]
            scaled[row] = [mix(palette[line[a]], palette[line[b]], w) for a, b, w in columns]
        return scaled[row]
    rows = []
    for upper, lower, weight in taps(height, source_height):
        rows.append(bytes(v for u, d in zip(across(upper), across(lower)) for v in mix(u, d, weight)))
    return rows


class SixelTerminalTest(unittest.TestCase):
    def start(self, *options, interactive=False, through_script=False, registers=16):
        """The game in xterm; with `interactive` typed into a shell there (with job control),
        and with `through_script` run by a bash script of its own."""
        self.x = Xvfb("1600x1200x24")
        self.addCleanup(self.x.close)
        self.dir = tempfile.mkdtemp(prefix="sixel-")
        game = f"{GAME} --terminal {' '.join(options)} 2>{self.dir}/stderr.txt"
        if through_script:
            game = game_script.through_script(self.dir, game)
        shell = f"{game}; echo EXIT=$? >{self.dir}/exit.txt; sleep 600"
        command = ["env", "PS1=$ ", "bash", "--norc", "--noprofile", "-i"] if interactive else ["sh", "-c", shell]
        # No border round the text, so that the window is the terminal's pixel area.
        self.xterm = subprocess.Popen(
            ["xterm", "-ti", "vt340", "-tn", "xterm-256color", "-xrm", f"XTerm*numColorRegisters: {registers}", "-b", "0", "-bw", "0",
             "-geometry", f"{COLUMNS}x{ROWS}", "-e"] + command,
            env=self.x.env(SDL_AUDIODRIVER="dummy", LANG="C.UTF-8", LC_ALL="C.UTF-8"),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def stop_xterm():
            self.xterm.kill()
            self.xterm.wait()
        self.addCleanup(stop_xterm)
        self.window = self.x.window(search=["--class", "xterm"])
        if interactive:
            self.type(f"{game}; echo EXIT=$? >{self.dir}/exit.txt")

    def type(self, line):
        subprocess.run(["xdotool", "type", "--delay", "20", line], env=self.x.env(), check=True, timeout=60)
        self.key("Return")

    def key(self, *names):
        self.x.keys(*names, pause=0.3)

    def shot(self, name):
        return self.x.shot(self.window, os.path.join(self.dir, name))

    def placement(self, window):
        """The largest 4:3 picture above the last row, centred to the pixel."""
        cell_width, cell_height = window.width // COLUMNS, window.height // ROWS
        room_width, room_height = COLUMNS * cell_width, (ROWS - 1) * cell_height
        width = min(room_width, room_height * 4 // 3)
        height = width * 3 // 4
        return (room_width - width) // 2, (room_height - height) // 2, width, height

    def smoothly_differing_pixels(self, window, expected):
        """Pixels of the window unlike the window device's enlargement (whole pixels, then
        then one smooth reduction): further than sixel's percentages (3) from it, or than 8 for the
        rare blend that found no register of its own (1 in 10,000 may)."""
        left, top, width, height = self.placement(window)
        rows = smoothly_enlarged_rows(expected, width, height)
        near = far = 0
        for y, want in enumerate(rows):
            start = 3 * ((top + y) * window.width + left)
            got = window.rgb[start:start + 3 * width]
            if got == want:
                continue
            for i in range(0, len(want), 3):
                off = max(abs(got[i + k] - want[i + k]) for k in range(3))
                near += 3 < off <= 8
                far += off > 8
        return far + (near if near > width * height // 10000 else 0)

    def differing_pixels(self, window, expected):
        """Pixels of the window that do not show the replay's colour. Sixel colours are
        whole percentages, so 170 arrives as 171: a colour within 3 of one counts as it."""
        left, top, width, height = self.placement(window)
        palette = [bytes(c) for c in expected[3]]
        snapped = {}

        def snap(rgb):
            if rgb not in snapped:
                near = [c for c in palette if all(abs(a - b) <= 3 for a, b in zip(rgb, c))]
                snapped[rgb] = near[0] if near else rgb
            return snapped[rgb]
        self.assertGreaterEqual(width, 2 * 640, "the terminal is large enough for twice the picture")
        rows = enlarged_rows(expected, width, height)
        differing = 0
        for y, want in enumerate(rows):
            start = 3 * ((top + y) * window.width + left)
            got = b"".join(snap(window.rgb[i:i + 3]) for i in range(start, start + 3 * width, 3))
            if got != want:
                differing += sum(got[i:i + 3] != want[i:i + 3] for i in range(0, len(want), 3))
        return differing

    def expect_picture(self, name, events, seconds=20):
        expected = picture.replayed(REPLAY, events)
        deadline = time.time() + seconds
        while True:
            window = self.shot(name)
            differing = self.differing_pixels(window, expected)
            if differing == 0:
                return window
            if time.time() > deadline:
                self.fail(f"{name}: {differing} pixels differ from the replay's picture; see {self.dir}")
            time.sleep(0.5)

    def test_the_picture_is_the_replay_tools_enlarged(self):
        self.start()
        self.expect_picture("intro", [])
        self.key("j")
        picture.keep_for_readme(self.expect_picture("menu", ["J"]), "terminal-sixel")
        self.key("n", "Return", "i", "2")  # two sticks go, then the computer moves
        self.expect_picture("after_move", ["J", "N", "Enter", "I", "2"])
        self.key("F1")
        deadline = time.time() + 20
        exit_file = os.path.join(self.dir, "exit.txt")
        while not (os.path.exists(exit_file) and os.path.getsize(exit_file)):  # the shell's line, whole
            self.assertLess(time.time(), deadline, "the game did not end after F1")
            time.sleep(0.2)
        with open(exit_file) as f:
            self.assertEqual(f.read().strip(), "EXIT=0")

    def game_pid(self):
        deadline = time.time() + 20
        while time.time() < deadline:
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    if os.path.realpath(f"/proc/{pid}/exe") == os.path.realpath(GAME):
                        with open(f"/proc/{pid}/environ", "rb") as f:
                            if f"DISPLAY={self.x.display}\0".encode() in f.read():
                                return pid
                except OSError:
                    pass
            time.sleep(0.1)
        self.fail("the game never started")

    def modes(self, pid):
        """The game's terminal modes, read from outside."""
        tty = os.readlink(f"/proc/{pid}/fd/0")
        return subprocess.run(["stty", "-a", "-F", tty], capture_output=True, text=True, check=True,
                              timeout=30).stdout.replace(";", " ").split()

    def wait_for_state(self, pid, state):
        deadline = time.time() + 20
        while time.time() < deadline:
            with open(f"/proc/{pid}/stat") as f:
                if f.read().rsplit(")", 1)[1].split()[0] == state:
                    return
            time.sleep(0.1)
        self.fail(f"the game never reached state {state}")

    def wait_for_shell_screen(self, name):
        """The shell's own screen: no colour but the terminal's black text on white."""
        deadline = time.time() + 20
        while True:
            window = self.shot(name)
            coloured = sum(1 for i in range(0, len(window.rgb), 3 * 97)
                           if window.rgb[i:i + 3] not in (b"\xff\xff\xff", b"\x00\x00\x00"))
            if coloured == 0:
                return
            if time.time() > deadline:
                self.fail(f"{name}: {coloured} sampled pixels of the game's colours are left; see {self.dir}")
            time.sleep(0.5)

    def suspend_and_continue(self, through_script, *options):
        self.start(*options, interactive=True, through_script=through_script)
        pid = self.game_pid()
        check = self.expect_picture if not options else (lambda name, events: self.wait_for_blocks(name))
        check("intro", [])
        for name, keys, events in (("menu", ["j"], ["J"]), ("box", ["n"], ["J", "N"])):
            self.key("ctrl+z")
            self.wait_for_state(pid, "T")
            self.wait_for_shell_screen(f"stopped-before-{name}")
            self.type("clear; fg")
            self.wait_for_state(pid, "S")
            modes = self.modes(pid)
            self.assertIn("-icanon", modes, "the game's modes are back")
            self.assertIn("-echo", modes)
            self.key(*keys)
            check(name, events)
        self.key("F1")
        deadline = time.time() + 20
        while os.path.exists(f"/proc/{pid}") and time.time() < deadline:
            time.sleep(0.2)
        self.wait_for_shell_screen("after-the-end")
        self.type(f"stty -a >{self.dir}/modes.txt")
        deadline = time.time() + 20
        while not os.path.getsize(os.path.join(self.dir, "modes.txt")) if os.path.exists(
                os.path.join(self.dir, "modes.txt")) else True:
            self.assertLess(time.time(), deadline, "stty never ran")
            time.sleep(0.2)
        with open(os.path.join(self.dir, "modes.txt")) as f:
            modes = f.read().replace(";", " ").split()
        self.assertIn("icanon", modes)
        self.assertIn("echo", modes)

    def wait_for_blocks(self, name):
        deadline = time.time() + 20
        while True:
            window = self.shot(name)
            lit = sum(1 for i in range(0, len(window.rgb), 3 * 97) if window.rgb[i:i + 3] != b"\x00\x00\x00")
            if 0 < lit < len(window.rgb) // (3 * 97) // 2:  # black all round, something drawn
                return window
            if time.time() > deadline:
                self.fail(f"{name}: no block picture; see {self.dir}")
            time.sleep(0.5)

    def test_ctrl_z_and_fg_from_a_shell_with_sixel(self):
        self.suspend_and_continue(False)

    def test_ctrl_z_and_fg_from_a_script_with_sixel(self):
        self.suspend_and_continue(True)

    def test_ctrl_z_and_fg_from_a_script_with_blocks(self):
        self.suspend_and_continue(True, "--blocks")

    def test_with_256_registers_the_picture_is_enlarged_as_the_window_does(self):
        self.start(registers=256)
        self.wait_for_blocks("intro")  # as a player would: the intro first, then the key
        self.key("j")
        expected = picture.replayed(REPLAY, ["J"])
        deadline = time.time() + 30
        while True:
            window = self.shot("menu")
            differing = self.smoothly_differing_pixels(window, expected)
            if differing == 0:
                break
            self.assertLess(time.time(), deadline, f"{differing} pixels differ from the smooth enlargement; see {self.dir}")
            time.sleep(0.5)

    def test_blocks_keeps_the_block_picture(self):
        self.start("--blocks")
        self.wait_for_blocks("intro")
        self.key("j")
        deadline = time.time() + 20
        while True:
            window = self.shot("blocks")
            cell_width, cell_height = window.width // COLUMNS, window.height // ROWS
            # Characters in the 80 x 25 cells at the centre, nothing outside them.
            left, top = (COLUMNS - 80) // 2 * cell_width, (ROWS - 25) // 2 * cell_height
            inside = outside = 0
            for y in range(0, window.height, 2):
                for x in range(0, window.width, 2):
                    if window.pixel(x, y) != (0, 0, 0):
                        if left <= x < left + 80 * cell_width and top <= y < top + 25 * cell_height:
                            inside += 1
                        else:
                            outside += 1
            if inside > 10000 and outside == 0:  # the menu's sticks
                break
            if time.time() > deadline:
                self.fail(f"no block picture: {inside} lit pixels inside, {outside} outside; see {self.dir}")
            time.sleep(0.5)
        self.assertNotEqual(self.differing_pixels(window, picture.replayed(REPLAY, ["J"])), 0)
        picture.keep_for_readme(picture.crop(window, left, top, 80 * cell_width, 25 * cell_height), "terminal-blocks")


if __name__ == "__main__":
    unittest.main()
