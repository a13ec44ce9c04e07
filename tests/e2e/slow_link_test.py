#!/usr/bin/env python3
"""End-to-end test of the terminal device's sixel picture over a slow link:
the game on a pty whose reader takes a given number of bytes a second and
answers as a sixel terminal, late where the link has latency."""
import re
import sys
import time
import unittest

import leftovers
from slow_terminal import SIXEL_IMAGE, SlowTerminal

GAME = sys.argv.pop(1)
leftovers.begin("slow_link")


class SlowLinkTest(unittest.TestCase):
    """Sixel over a slow link: only what changed goes, the newest picture first, a new screen
    in characters before its pixels."""

    def terminal(self, bytes_per_second, latency=0.0):
        terminal = SlowTerminal(GAME, bytes_per_second, latency)
        self.addCleanup(terminal.close)
        return terminal

    def assert_images_ended(self, sent):
        """Every image is ended by its ST before anything else goes: sixel data hold no Esc,
        so what follows an image cut short would be taken as more of it."""
        for image in SIXEL_IMAGE.finditer(sent):
            after = sent.find(b"\x1b", image.end())
            self.assertEqual(sent[after:after + 2], b"\x1b\\", f"the image at byte {image.start()} is never ended")

    def key_takes(self, terminal, key):
        """Seconds until the key's picture is all there, and what came for it."""
        start = len(terminal.received())
        pressed = time.time()
        terminal.type(key)
        return terminal.settled(pressed) - pressed, terminal.received(start)

    def test_each_keys_picture_is_there_within_a_second_and_a_half_at_2048_bytes_a_second(self):
        terminal = self.terminal(2048)
        terminal.settled(time.time())  # the intro, drawn whole
        self.assertTrue(SIXEL_IMAGE.search(terminal.received()), "the intro is sixel")
        # A new screen, whose pixels would take some 15 s: its text comes first as characters,
        # the pixels follow a band at a time.
        start = len(terminal.received())
        terminal.type(b"J")
        terminal.settled(time.time())
        sent = terminal.received(start)
        text_at = sent.find("<N>ormal".encode())
        self.assertGreaterEqual(text_at, 0, "the menu's text as characters")
        # No pixels ahead of it, not even of the cleared screen, which are few.
        self.assertIsNone(SIXEL_IMAGE.search(sent, 0, text_at), "pixels before the menu's text")
        drawn_at = re.search(rb"\xe2\x96[\x80-\x9f]", sent)  # the sticks' cells: U+2580..U+259F, half and quadrant blocks
        self.assertTrue(drawn_at and drawn_at.start() > text_at, "the text before the cells of the drawing")
        self.assertTrue(SIXEL_IMAGE.search(sent, text_at), "its pixels after it")
        for key in (b"N", b" ", b" ", b" "):  # the preset box and its next games
            seconds, sent = self.key_takes(terminal, key)
            self.assertTrue(SIXEL_IMAGE.search(sent), f"{key} drawn in sixel")
            self.assertLess(seconds, 1.5, f"{key}: {len(sent)} bytes")
        self.assertNotIn(b"langsam", terminal.received())
        terminal.type(b"\r")  # a new screen on its way: F1 in the middle of it
        time.sleep(0.3)
        terminal.type(b"\x1bOP")
        self.assertEqual(terminal.wait_for_exit(3), 0, "F1 ends the game at once")

    def test_answers_that_come_late_still_bring_sixel(self):
        terminal = self.terminal(1_000_000, latency=0.4)
        deadline = time.time() + 10
        while not SIXEL_IMAGE.search(terminal.received()):
            self.assertLess(time.time(), deadline, "no sixel picture")
            time.sleep(0.1)
        seconds, sent = self.key_takes(terminal, b"J")
        self.assertTrue(SIXEL_IMAGE.search(sent))

    def test_a_link_too_slow_for_sixel_falls_back_to_blocks_and_says_so_once(self):
        terminal = self.terminal(400)
        terminal.settled(time.time())
        said = terminal.received()
        self.assertEqual(said.count("zu langsam für Sixel".encode()), 1, said[-300:])
        self.assertFalse(SIXEL_IMAGE.search(said.split("zu langsam für Sixel".encode(), 1)[1]), "no sixel after it")
        last_image = list(SIXEL_IMAGE.finditer(said))[-1].end()
        self.assertIn("Spiel gegen Computer".encode(), said[last_image:])  # the intro in characters
        self.assert_images_ended(said)

    def test_ctrl_z_in_the_middle_of_an_image_ends_it_first(self):
        terminal = self.terminal(2048)
        deadline = time.time() + 10
        while not (image := SIXEL_IMAGE.search(terminal.received())):  # the intro's pixels, some 18 s of them
            self.assertLess(time.time(), deadline, "no sixel picture")
            time.sleep(0.05)
        terminal.type(b"\x1a")  # no shell to stop it for: the game gives the terminal back and takes it again
        deadline = time.time() + 30
        while terminal.received().find(b"\x1b", image.end()) < 0:  # what the link held comes first
            self.assertLess(time.time(), deadline, "nothing after the image")
            time.sleep(0.05)
        self.assert_images_ended(terminal.received()[:terminal.received().find(b"\x1b", image.end()) + 2])

if __name__ == "__main__":
    unittest.main()
