#!/usr/bin/env python3
"""End-to-end test of the page for a screen reader's user: headless Chromium,
real key events, and what the accessibility tree holds: the game's picture as
an image with a name, and its sentences in a polite log and, for each round's
end, in an assertive region. A whole game against the computer is played by
listening (spoken.py), each sentence waited for and checked against the
replay's --speech for the same keys."""
import os
import sys
import unittest

import browser
import leftovers
import spoken

PAGE, REPLAY = os.path.abspath(sys.argv.pop(1)), sys.argv.pop(1)
leftovers.begin("screen-reader")
if not os.path.exists(PAGE):
    sys.exit(f"screen_reader_test: {PAGE} is missing; make web builds it")

# key, code, text and Windows key code of each key the player presses.
KEYS = {"Enter": ("Enter", "Enter", "\r", 13)}
for _c in "jnqid":
    KEYS[_c.upper()] = (_c, "Key" + _c.upper(), _c, ord(_c.upper()))
for _d in "0123456789":
    KEYS[_d] = (_d, "Digit" + _d, _d, ord(_d))


def property_of(node, name):
    for p in node.get("properties", []):
        if p["name"] == name:
            return p["value"].get("value")
    return None


class AccessibilityTree:
    """One reading of Chromium's accessibility tree."""

    def __init__(self, driver):
        self.nodes = driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})["nodes"]
        self.by_id = {n["nodeId"]: n for n in self.nodes}

    def texts_under(self, node):
        """The text of each static text below `node`, in reading order."""
        out = []
        for child in node.get("childIds", []):
            c = self.by_id.get(child)
            if c is None:
                continue
            role = c.get("role", {}).get("value")
            if role == "StaticText":
                out.append(c.get("name", {}).get("value", ""))
            elif role != "InlineTextBox":
                out.extend(self.texts_under(c))
        return out


class ScreenReaderTest(unittest.TestCase):
    def setUp(self):
        self.driver = browser.chromium()
        self.addCleanup(self.driver.quit)
        self.driver.execute_cdp_cmd("Accessibility.enable", {})

    def regions(self):
        """The log's lines and the assertive region's text, as the accessibility tree has them."""
        tree = AccessibilityTree(self.driver)
        logs = [n for n in tree.nodes if n.get("role", {}).get("value") == "log"]
        self.assertEqual(len(logs), 1)
        log = logs[0]
        self.assertEqual(property_of(log, "live"), "polite")
        self.assertEqual(log.get("name", {}).get("value"), "Ansagen")
        urgent = [n for n in tree.nodes if property_of(n, "live") == "assertive" and property_of(n, "atomic")]
        self.assertEqual(len(urgent), 1)
        return tree.texts_under(log), " ".join(tree.texts_under(urgent[0]))

    def said_so_far(self, expected, seconds):
        lines = [text for text, urgent in expected if not urgent]
        at_once = [text for text, urgent in expected if urgent]
        want = (lines, at_once[-1] if at_once else "")
        seen = []

        def check():
            seen[:] = [self.regions()]
            return seen[0] == want

        try:
            browser.wait_for(f"{expected[-1][0]!r}", check, seconds)
        except AssertionError:
            got_lines, got_urgent = seen[0] if seen else ([], "")
            self.fail(f"the page said {got_lines[-3:]} / {got_urgent!r}, the replay {lines[-3:]} / {want[1]!r}")

    def press(self, key):
        name, code, text, key_code = KEYS[key]
        browser.key(self.driver, name, code, text=text, key_code=key_code)

    def test_a_whole_game_against_the_computer_by_ear(self):
        self.driver.get("file://" + PAGE)
        tree = AccessibilityTree(self.driver)
        images = [n for n in tree.nodes if n.get("role", {}).get("value") == "image"]
        self.assertEqual([n.get("name", {}).get("value") for n in images], ["Flammikorn, das Bild des Spiels"])
        # The keys reach the game from the keyboard at once: the picture has the focus.
        self.assertEqual(self.driver.execute_script("return document.activeElement.id;"), "screen")
        keys, expected = spoken.play(REPLAY, self.said_so_far, self.press)
        browser.wait_for("the game's end", lambda: self.driver.execute_script(
            "return document.getElementById('status').textContent.indexOf('beendet') >= 0;"))
        self.said_so_far(expected, 5)
        self.assertEqual(sum(urgent for _, urgent in expected), 2)
        self.assertIn("9", keys)
        self.assertIn(("Nur J oder N", False), expected)  # the intro's refused key


if __name__ == "__main__":
    unittest.main()
