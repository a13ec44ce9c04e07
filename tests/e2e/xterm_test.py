#!/usr/bin/env python3
"""End-to-end test of the terminal device's block picture in Debian's xterm
under Xvfb, as its users have it: the stock TERM=xterm, a Latin-1 locale.
The window is read back from the X server."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import leftovers
from locales import LATIN1, latin1_locales
from xvfb import Xvfb

GAME = sys.argv.pop(1)
leftovers.begin("xterm")
COLUMNS, ROWS = 80, 25
BROWN = (0xAF, 0x5F, 0x00)  # the 256-colour palette's nearest to the EGA's brown


class XtermGame(unittest.TestCase):
    def start(self, term, **env):
        self.dir = tempfile.mkdtemp(prefix="xterm-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.x = Xvfb("1024x768x24")
        self.addCleanup(self.x.close)
        shell = f"{GAME} --terminal 2>{self.dir}/stderr.txt; echo EXIT=$? >{self.dir}/exit.txt; sleep 600"
        self.xterm = subprocess.Popen(
            ["xterm", "-tn", term, "-b", "0", "-bw", "0", "-geometry", f"{COLUMNS}x{ROWS}", "-e", "sh", "-c", shell],
            env=self.x.env(SDL_AUDIODRIVER="dummy", **env), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.xterm.wait)
        self.addCleanup(self.xterm.kill)
        self.window = self.x.window(search=["--class", "xterm"])

    def cells_all_of(self, window, colour):
        """How many of the board's cells (rows 8 to 20) show nothing but `colour`."""
        cell_width, cell_height = window.width // COLUMNS, window.height // ROWS
        whole = 0
        for row in range(7, 20):
            for column in range(COLUMNS):
                x0, y0 = column * cell_width, row * cell_height
                if all(window.pixel(x, y) == colour for y in range(y0, y0 + cell_height)
                       for x in range(x0, x0 + cell_width)):
                    whole += 1
        return whole

    def wait_for(self, name, check, seconds=20):
        """The window's picture once `check` holds for it."""
        deadline = time.time() + seconds
        while True:
            window = self.x.shot(self.window, os.path.join(self.dir, name))
            if check(window):
                return window
            if time.time() > deadline:
                shutil.copy(os.path.join(self.dir, name + ".png"), tempfile.gettempdir())
                self.fail(f"{name}: not as expected; the picture is {tempfile.gettempdir()}/{name}.png")
            time.sleep(0.5)


class XtermLocaleTest(XtermGame):
    def test_a_latin1_locale_shows_solid_sticks(self):
        locales = latin1_locales(self)
        # xterm-256color's line-drawing set has no block: ncurses would draw # for one.
        self.start("xterm-256color", LOCPATH=locales, LC_ALL=LATIN1, LANG=LATIN1)
        self.wait_for("intro", lambda w: any(w.pixel(x, w.height // 2) != (0, 0, 0) for x in range(w.width)))
        self.x.keys("j")
        # The menu's 60 sticks, each three cells of brown from edge to edge.
        self.wait_for("menu", lambda w: self.cells_all_of(w, BROWN) >= 60 * 3)


class XtermColoursTest(XtermGame):
    def test_stock_term_xterm_gets_the_256_colours_xterm_has(self):
        # TERM=xterm names 8 colours, where the sticks would be ANSI yellow (#CDCD00).
        self.start("xterm", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.wait_for("intro", lambda w: any(w.pixel(x, w.height // 2) != (0, 0, 0) for x in range(w.width)))
        self.x.keys("j")
        menu = self.wait_for("menu", lambda w: self.cells_all_of(w, BROWN) >= 60 * 3)
        self.assertNotIn(bytes((0xCD, 0xCD, 0x00)), {menu.rgb[i:i + 3] for i in range(0, len(menu.rgb), 3)})


if __name__ == "__main__":
    unittest.main()
