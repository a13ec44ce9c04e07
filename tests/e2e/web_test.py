#!/usr/bin/env python3
"""End-to-end test of the web page: build/web/flammikorn.html in headless
Chromium, opened from disk and from a local web server, played with real key
events, its picture compared with flammikorn-replay's and its sound taken
from what it hands to Web Audio."""
import os
import sys
import tempfile
import time
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

import browser
import leftovers
import picture
import sound

PAGE, REPLAY = os.path.abspath(sys.argv.pop(1)), sys.argv.pop(1)
leftovers.begin("web")  # Chromium's profiles in TMPDIR too
if not os.path.exists(PAGE):
    sys.exit(f"web_test: {PAGE} is missing; make web builds it")

class WebPageTest(unittest.TestCase):
    def setUp(self):
        self.driver = browser.chromium()
        self.addCleanup(self.driver.quit)
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": browser.RECORD_AUDIO})
        self.shots = os.path.join(os.environ.get("TMPDIR", "/tmp"), "web-test")
        os.makedirs(self.shots, exist_ok=True)

    def type(self, *keys):
        for k in keys:
            ActionChains(self.driver).send_keys(k).perform()
            time.sleep(0.15)

    def expect_screen(self, name, events, seconds=20):
        """Waits until the page shows what the replay tool draws for the same keys."""
        expected = picture.replayed(REPLAY, events)
        deadline = time.time() + seconds
        while True:
            shot = picture.read_rgb_png(self.driver.get_screenshot_as_png())
            self.assertEqual((shot.width, shot.height), (1280, 960))
            x, y, w, h = (round(v) for v in self.driver.execute_script(
                "const r = document.getElementById('screen').getBoundingClientRect();"
                "return [r.left, r.top, r.width, r.height];"))
            if (w, h) == (1280, 960):
                share = picture.matching_share(shot, expected, tolerance=0)
            else:  # a bar below the picture: the picture alone, scaled
                shot = picture.crop(shot, x, y, w, h)
                share = picture.matching_share(shot, expected, interior=True)
            if share > 0.995:
                return shot
            if time.time() > deadline:
                shot.write_png(os.path.join(self.shots, name + ".png"))
                self.fail(f"{name}: only {share:.4f} of the pixels match; see {self.shots}")
            time.sleep(0.2)

    def status_line(self):
        return self.driver.execute_script(
            "const s = document.getElementById('status'); return s.hidden ? '' : s.textContent;")

    def recorded_sound(self):
        """Every buffer the page started, laid out on one timeline from the first on."""
        buffers = self.driver.execute_script("return window.__buffers;")
        self.assertTrue(buffers, "the page played nothing")
        rate = buffers[0]["rate"]
        origin = buffers[0]["when"]
        end = max(round((b["when"] - origin) * rate) + len(b["samples"]) for b in buffers)
        timeline = [0] * end
        for b in buffers:
            first = round((b["when"] - origin) * rate)
            for i, value in enumerate(b["samples"]):
                timeline[first + i] += round(value * 32768)
        return timeline, rate

    def test_a_game_from_disk_with_its_sound(self):
        self.driver.get("file://" + PAGE)
        self.assertEqual(self.driver.title, "Flammikorn")
        self.expect_screen("intro", [])
        self.assertEqual(self.status_line(), "")
        self.type("j")
        picture.keep_for_readme(self.expect_screen("menu", ["J"]), "web-page")
        self.type("n")
        self.expect_screen("preset_box", ["J", "N"])
        self.type(" ", Keys.ENTER, "i")
        self.expect_screen("move_prompt", ["J", "N", "Space", "Enter", "I"])
        self.type("2")  # two sticks go, then the computer answers
        self.expect_screen("after_move", ["J", "N", "Space", "Enter", "I", "2"], seconds=30)
        # From the prompt (600 Hz for one tick) on: the person's two sticks go (100 Hz, a
        # quarter tick each), the computer's tone (900 Hz), its sticks. The page may start
        # the buffers a little after the picture: waited for.
        tones = sound.replayed_tones(REPLAY, ["J", "N", "Space", "Enter", "I", "2"])
        last_prompt = max(i for i, (_, hz, length) in enumerate(tones) if round(hz) == 600 and length == 32)
        wanted = sound.listed_sequence(tones[last_prompt:])
        deadline = time.time() + 30
        while True:
            samples, rate = self.recorded_sound()
            heard = sound.heard_sequence(samples, rate, {hz for _, hz, _ in tones})
            if sound.holds(heard, wanted):
                break
            self.assertLess(time.time(), deadline, f"the page played {sound.described(heard)} (in quarter ticks), "
                                                   f"not {sound.described(wanted)} in a row")
            time.sleep(0.5)
        self.assertTrue(sound.prompts(samples, rate), "the prompt")
        self.type(Keys.F1)
        self.expect_screen("ended", ["J", "N", "Space", "Enter", "I", "2", "F1"])
        deadline = time.time() + 15
        while "beendet" not in self.status_line() and time.time() < deadline:
            time.sleep(0.1)
        # The end's message and its restart lie below the picture.
        self.assertTrue(self.driver.execute_script(
            "const r = document.getElementById('restart'), c = document.getElementById('screen');"
            "return !r.hidden && r.getBoundingClientRect().top >= c.getBoundingClientRect().bottom;"))
        # The audio output is closed for good.
        deadline = time.time() + 10
        while self.driver.execute_script("return window.__contexts[0].state;") != "closed":
            self.assertLess(time.time(), deadline, "the audio stays open after F1")
            time.sleep(0.1)
        # It has the focus: Enter starts a new run in place.
        browser.key(self.driver, "Enter", "Enter", text="\r", key_code=13)
        self.expect_screen("restarted", [])

    def test_own_game_from_a_web_server_with_a_french_keyboard(self):
        server = browser.Server(os.path.dirname(PAGE))
        self.addCleanup(server.close)
        self.driver.get(server.url + os.path.basename(PAGE))
        self.expect_screen("intro", [])
        self.type("j")
        self.type("e")
        self.expect_screen("own_game", ["J", "E"])
        # AZERTY: the digit row types & é " ' ( without Shift and the digits with it.
        browser.key(self.driver, "é", "Digit2", text="é")  # refused: no digit
        browser.key(self.driver, "5", "Digit5", text="5", modifiers=8, key_code=53)
        self.expect_screen("own_game_5", ["J", "E", "5"])
        for digit in "30":
            browser.key(self.driver, digit, "Digit" + digit, text=digit, modifiers=8, key_code=48 + int(digit))
        self.type("i")
        self.expect_screen("own_game_prompt", ["J", "E", "5", "3", "0", "I"])
        self.type(Keys.F1)
        self.expect_screen("ended", ["J", "E", "5", "3", "0", "I", "F1"])
        # Its icon is inside: the browser asked the server for no /favicon.ico.
        self.assertEqual([e for e in self.driver.get_log("browser") if e["level"] == "SEVERE"], [])

    def test_only_the_games_keys_are_kept_from_the_browser(self):
        self.driver.get("file://" + PAGE)
        self.expect_screen("intro", [])
        # A listener after the page's own sees what the page did with each key.
        self.driver.execute_script("""
            window.__prevented = [];
            window.addEventListener('keydown', e => window.__prevented.push([e.key, e.code, e.defaultPrevented]));""")
        ctrl, alt, shift = 2, 1, 8
        browser_keys = [("l", "KeyL", ctrl, 76), ("f", "KeyF", ctrl, 70), ("ArrowLeft", "ArrowLeft", alt, 37),
                        ("Escape", "Escape", 0, 27), ("F6", "F6", 0, 117), ("d", "KeyD", alt, 68), ("e", "KeyE", alt, 69)]
        for key, code, modifiers, key_code in browser_keys:
            browser.key(self.driver, key, code, modifiers=modifiers, key_code=key_code)
        for letter in "eqidEQIDn":
            browser.key(self.driver, letter, "Key" + letter.upper(), text=letter, key_code=ord(letter.upper()),
                        modifiers=shift if letter.isupper() else 0)
        # F1 ends the game, and the page then keeps no key: the keys after it come with it, before the game
        # can have ended. Tab last: the focus leaves the page.
        browser.keys(self.driver, (" ", "Space", " ", 0, 32), ("7", "Numpad7", "7", 0, 103), ("F1", "F1", "", 0, 112),
                     ("F1", "F1", "", shift, 112), ("Tab", "Tab", "", 0, 9))
        seen = self.driver.execute_script("return window.__prevented;")
        self.assertEqual([(k, p) for k, c, p in seen],
                         [(k, False) for k, c, m, v in browser_keys] + [(letter, True) for letter in "eqidEQIDn"] +
                         [(" ", True), ("7", True), ("F1", True), ("F1", True), ("Tab", False)])

    def test_in_a_frame_of_another_site_it_asks_for_the_focus_and_tab_leaves(self):
        page_server = browser.Server(os.path.dirname(PAGE))
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "index.html"), "w") as f:
                f.write(f'<!DOCTYPE html><title>Host</title><button id="before">before</button>'
                        f'<iframe id="game" width="640" height="480" '
                        f'src="{page_server.url}{os.path.basename(PAGE)}"></iframe><button id="after">after</button>')
            host_server = browser.Server(folder)
            try:
                # localhost and 127.0.0.1: two origins.
                self.driver.get(host_server.url.replace("127.0.0.1", "localhost"))
                frame = self.driver.find_element("id", "game")
                self.driver.switch_to.frame(frame)
                hint_shown = "return !document.getElementById('hint').hidden;"
                deadline = time.time() + 20
                while not self.driver.execute_script(hint_shown):
                    self.assertLess(time.time(), deadline, "no hint to click")
                    time.sleep(0.1)
                self.driver.switch_to.default_content()
                ActionChains(self.driver).move_to_element(frame).click().perform()
                self.driver.switch_to.frame(frame)
                while self.driver.execute_script(hint_shown):
                    self.assertLess(time.time(), deadline + 10, "the hint stays after a click")
                    time.sleep(0.1)
                while self.driver.execute_script("return document.activeElement.id;") != "screen":
                    self.assertLess(time.time(), deadline + 10, "the click gave the canvas no focus")
                    time.sleep(0.1)
                browser.key(self.driver, "Tab", "Tab", key_code=9)
                self.driver.switch_to.default_content()
                self.assertEqual(self.driver.execute_script("return document.activeElement.id;"), "after")
            finally:
                host_server.close()
                page_server.close()

    def test_the_top_page_has_the_focus_at_once(self):
        self.driver.get("file://" + PAGE)
        self.expect_screen("intro", [])
        self.assertEqual(self.driver.execute_script("return document.activeElement.id;"), "screen")
        self.assertTrue(self.driver.execute_script("return document.getElementById('hint').hidden;"))

    def accessible_text(self):
        nodes = self.driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})["nodes"]
        return " ".join(str(n.get("name", {}).get("value", "")) for n in nodes if not n.get("ignored"))

    def test_the_screens_text_for_assistive_technology(self):
        self.driver.get("file://" + PAGE)
        self.expect_screen("intro", [])
        deadline = time.time() + 10
        while "Spiel gegen Computer" not in self.accessible_text():
            self.assertLess(time.time(), deadline, self.accessible_text())
            time.sleep(0.1)
        self.assertIn("Flammikorn", self.accessible_text())  # the canvas's own name
        self.type("j")
        while "<E>igenes Spiel" not in self.accessible_text():
            self.assertLess(time.time(), deadline + 10, self.accessible_text())
            time.sleep(0.1)
        # The prompt is announced in the game's words (screen_reader_test.py reads a whole game).
        spoken = self.driver.execute_script("return document.getElementById('spoken').textContent;")
        self.assertIn("E für ein eigenes Spiel", spoken)

    def test_without_javascript_only_that_it_is_needed(self):
        self.driver.execute_cdp_cmd("Emulation.setScriptExecutionDisabled", {"value": True})
        self.driver.get("file://" + PAGE)
        text = self.accessible_text()
        self.assertIn("braucht JavaScript", text)
        self.assertNotIn("geladen", text)


if __name__ == "__main__":
    unittest.main()
