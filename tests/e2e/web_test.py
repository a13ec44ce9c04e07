#!/usr/bin/env python3
"""End-to-end test of the web page: build/web/flammikorn.html in headless
Chromium, opened from disk and from a local web server, played with real key
events, its picture compared with flammikorn-replay's and its sound taken
from what it hands to Web Audio."""
import functools
import http.server
import os
import sys
import threading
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

# Injected before the page's own scripts: keeps every buffer the page starts.
RECORD_AUDIO = """
window.__buffers = [];
const start = AudioBufferSourceNode.prototype.start;
AudioBufferSourceNode.prototype.start = function (when) {
  window.__buffers.push({when: when, rate: this.buffer.sampleRate, samples: Array.from(this.buffer.getChannelData(0))});
  return start.apply(this, arguments);
};
"""


class Server:
    """A static web server on 127.0.0.1 for the page's folder."""

    def __init__(self, folder):
        class QuietHandler(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

        handler = functools.partial(QuietHandler, directory=folder)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/"

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class WebPageTest(unittest.TestCase):
    def setUp(self):
        self.driver = browser.chromium()
        self.addCleanup(self.driver.quit)
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": RECORD_AUDIO})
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
            share = picture.matching_share(shot, expected, tolerance=0)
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
        self.assertIn("Neu laden", self.status_line())

    def test_own_game_from_a_web_server_with_a_french_keyboard(self):
        server = Server(os.path.dirname(PAGE))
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

    def test_space_does_not_scroll_and_f1_opens_no_help(self):
        self.driver.get("file://" + PAGE)
        self.expect_screen("intro", [])
        prevented = self.driver.execute_script("""
            window.__prevented = [];
            window.addEventListener('keydown', e => window.__prevented.push([e.key, e.defaultPrevented]));
            return true;""")
        self.assertTrue(prevented)
        self.type("j", " ", Keys.F1)
        seen = dict((k, p) for k, p in self.driver.execute_script("return window.__prevented;"))
        self.assertEqual(seen, {"j": True, " ": True, "F1": True})


if __name__ == "__main__":
    unittest.main()
