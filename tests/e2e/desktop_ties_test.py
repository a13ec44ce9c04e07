#!/usr/bin/env python3
"""The running window and its desktop entry: under Xvfb the window's class
is the entry's id (so task bars and docks find its entry), and the window
carries the game's icon, the same pixels as the installed icon of its size."""
import os
import subprocess
import sys
import unittest

import picture
import leftovers
from xvfb import Xvfb

GAME, BUILD = sys.argv.pop(1), sys.argv.pop(1)
leftovers.begin("desktop_ties")
APP_ID = "de.flammikorn.flammikorn"


def xprop(x, window, *args):
    return subprocess.run(["xprop", "-id", window, "-notype"] + list(args), env=x.env(), capture_output=True,
                          text=True, timeout=30, check=True).stdout


class DesktopTiesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb()
        cls.game = subprocess.Popen([GAME, "--window"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    env=cls.x.env(SDL_AUDIODRIVER="dummy"))
        try:
            cls.window = cls.x.window("Flammikorn")
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.game.kill()
        cls.game.wait()
        cls.x.close()

    def test_the_class_is_the_desktop_entrys(self):
        entry = os.path.join(BUILD, "dist", APP_ID + ".desktop")
        with open(entry, encoding="utf-8") as f:
            fields = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        shown = xprop(self.x, self.window, "WM_CLASS")
        self.assertEqual(shown, f'WM_CLASS = "{APP_ID}", "{APP_ID}"\n')
        self.assertEqual(fields["StartupWMClass"], os.path.basename(entry)[:-len(".desktop")])

    def test_the_window_carries_the_installed_icon(self):
        values = xprop(self.x, self.window, "32c", "_NET_WM_ICON").split("=", 1)[1]
        numbers = [int(v) for v in values.replace("\n", " ").split(",")]
        width, height, argb = numbers[0], numbers[1], numbers[2:]
        icon_width, icon_height, rgba = picture.read_rgba_png(os.path.join(BUILD, "dist", "icons", f"{width}.png"))
        self.assertEqual((width, height), (icon_width, icon_height))
        expected = [rgba[i + 3] << 24 | rgba[i] << 16 | rgba[i + 1] << 8 | rgba[i + 2] for i in range(0, len(rgba), 4)]
        self.assertEqual(argb[:width * height], expected)
        self.assertTrue(any(pixel >> 24 == 255 for pixel in expected), "the icon shows something")


if __name__ == "__main__":
    unittest.main()
