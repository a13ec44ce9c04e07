#!/usr/bin/env python3
"""End-to-end test of the web page on a phone: headless Chromium emulating a
touch screen of 390 x 844 CSS px at three device pixels each, in portrait and
landscape, plays a round against the computer by tapping the on-screen keys
alone; and the hosted build (build/web/site) installs and plays offline."""
import base64
import os
import sys
import time
import unittest

import browser
from browser import wait_for
import leftovers
import picture

PAGE, REPLAY = os.path.abspath(sys.argv.pop(1)), sys.argv.pop(1)
leftovers.begin("phone")
SITE = os.path.join(os.path.dirname(PAGE), "site")
if not os.path.exists(PAGE) or not os.path.isdir(SITE):
    sys.exit(f"phone_test: {PAGE} or {SITE} is missing; make web builds them")

ROUND = [("intro", []), ("menu", ["J"]), ("preset_box", ["N"]), ("move_prompt", ["Space", "Enter", "I"]),
         ("after_move", ["2"])]
GAME_KEYS = ["J", "N", "E", "Q", "I", "D"] + [str(d) for d in range(10)] + ["Space", "Enter", "F1"]



class Phone:
    """A page in a fresh Chromium that emulates a phone held one way."""

    def __init__(self, width, height):
        self.driver = browser.chromium(width, height, scale=3, mobile=True)
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": browser.RECORD_AUDIO})

    def close(self):
        self.driver.quit()

    def turn(self, width, height):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": width, "height": height, "deviceScaleFactor": 3, "mobile": True})

    def rect(self, selector):
        return self.driver.execute_script(
            "const r = document.querySelector(arguments[0]).getBoundingClientRect();"
            "return [r.left, r.top, r.width, r.height];", selector)

    def tap(self, label):
        x, y, w, h = self.rect(f'button[aria-label="{label}"]')
        browser.tap(self.driver, x + w / 2, y + h / 2)

    def canvas_picture(self):
        """The part of a screenshot the canvas covers, in device pixels."""
        shot = self.driver.execute_cdp_cmd("Page.captureScreenshot", {"format": "png"})
        full = picture.read_rgb_png(base64.b64decode(shot["data"]))
        scale = full.width / self.driver.execute_script("return window.innerWidth;")
        x, y, w, h = (round(v * scale) for v in self.rect("#screen"))
        return picture.crop(full, x, y, w, h)


class PhoneTest(unittest.TestCase):
    shots = os.path.join(os.environ.get("TMPDIR", "/tmp"), "phone-test")

    def expect_screen(self, phone, name, events, seconds=20):
        expected = picture.replayed(REPLAY, events)
        deadline = time.time() + seconds
        while True:
            shot = phone.canvas_picture()
            share = picture.matching_share(shot, expected, interior=True)
            if share > 0.998:
                return
            if time.time() > deadline:
                os.makedirs(self.shots, exist_ok=True)
                shot.write_png(os.path.join(self.shots, name + ".png"))
                self.fail(f"{name}: only {share:.4f} of the pixels match; see {self.shots}")
            time.sleep(0.2)

    def check_keys_beside_the_picture(self, phone, width, height):
        x, y, w, h = phone.rect("#screen")
        self.assertAlmostEqual(w / h, 4 / 3, delta=0.02)
        self.assertTrue(x >= 0 and y >= 0 and x + w <= width + 0.5 and y + h <= height + 0.5)
        if width < height:
            self.assertEqual((x, y, round(w)), (0, 0, width), "portrait: the picture on top, full width")
        else:
            self.assertEqual((y, round(h)), (0, height), "landscape: the picture at full height")
        for label in GAME_KEYS + ["Stumm"]:
            kx, ky, kw, kh = phone.rect(f'button[aria-label="{label}"]')
            self.assertGreaterEqual(min(kw, kh), 44, label)
            self.assertTrue(0 <= kx and kx + kw <= width and 0 <= ky and ky + kh <= height, f"{label} on screen")
            overlap = kx < x + w and x < kx + kw and ky < y + h and y < ky + kh
            self.assertFalse(overlap, f"{label} covers the picture")

    def test_a_round_by_touch_in_portrait_and_landscape(self):
        for width, height in ((390, 844), (844, 390)):
            with self.subTest(f"{width} x {height}"):
                phone = Phone(width, height)
                try:
                    phone.driver.get("file://" + PAGE)
                    wait_for("the on-screen keys", lambda: phone.driver.execute_script(
                        "return !document.getElementById('keys').hidden;"))
                    self.check_keys_beside_the_picture(phone, width, height)
                    events = []
                    for name, keys in ROUND:
                        for key in keys:
                            phone.tap(key)
                        events += keys
                        self.expect_screen(phone, f"{name}_{width}x{height}", events)
                    # The sticks' clicks and the prompt reached the audio output; then it rests.
                    wait_for("tones", lambda: phone.driver.execute_script("return window.__buffers.length;"))
                    wait_for("the audio suspended", lambda: phone.driver.execute_script(
                        "return window.__contexts.length === 1 && window.__contexts[0].state === 'suspended';"))
                    # Turned the other way, the keys move and the picture stays.
                    phone.turn(height, width)
                    wait_for("the keys moved", lambda: self.keys_beside_the_picture(phone, height, width))
                    self.expect_screen(phone, f"turned_{height}x{width}", events)
                finally:
                    phone.close()

    def keys_beside_the_picture(self, phone, width, height):
        try:
            self.check_keys_beside_the_picture(phone, width, height)
            return True
        except AssertionError:
            return False

    def test_a_double_tap_on_the_picture_goes_full_screen(self):
        phone = Phone(390, 844)
        try:
            phone.driver.get("file://" + PAGE)
            self.expect_screen(phone, "full_screen_intro", [])
            x, y, w, h = phone.rect("#screen")
            browser.tap(phone.driver, x + w / 2, y + h / 2)
            browser.tap(phone.driver, x + w / 2, y + h / 2)
            wait_for("full screen", lambda: phone.driver.execute_script("return !!document.fullscreenElement;"))
            phone.tap("J")  # a single tap on a key is a key, nothing else
            self.expect_screen(phone, "full_screen_menu", ["J"])
            self.assertTrue(phone.driver.execute_script("return !!document.fullscreenElement;"))
        finally:
            phone.close()

    def test_the_mute_key_silences_and_is_kept(self):
        phone = Phone(390, 844)
        try:
            phone.driver.get("file://" + PAGE)
            events = ["J", "N", "Space", "Enter", "I"]
            for key in events:
                phone.tap(key)
            self.expect_screen(phone, "mute_move_prompt", events)
            phone.tap("Stumm")
            self.assertEqual(phone.driver.execute_script(
                "return document.querySelector('button[aria-label=\"Stumm\"]').getAttribute('aria-pressed');"), "true")
            played = phone.driver.execute_script("return window.__buffers.length;")
            phone.tap("1")  # a stick goes, the computer answers, the prompt asks again: all silent
            self.expect_screen(phone, "mute_after_move", events + ["1"], seconds=30)
            self.assertEqual(phone.driver.execute_script("return window.__buffers.length;"), played)
            phone.driver.refresh()
            wait_for("mute kept", lambda: phone.driver.execute_script(
                "const b = document.querySelector('button[aria-label=\"Stumm\"]');"
                "return b && b.getAttribute('aria-pressed') === 'true';"))
        finally:
            phone.close()


class SiteTest(unittest.TestCase):
    def test_sizes(self):
        self.assertLessEqual(os.path.getsize(PAGE), 250 * 1024)
        site = sum(os.path.getsize(os.path.join(SITE, name)) for name in os.listdir(SITE))
        self.assertLessEqual(site, 350 * 1024)

    def test_installs_and_plays_offline(self):
        server = browser.Server(SITE)
        driver = browser.chromium()
        try:
            driver.get(server.url)
            expect_intro = lambda: picture.matching_share(  # noqa: E731
                picture.read_rgb_png(driver.get_screenshot_as_png()), picture.replayed(REPLAY, [])) > 0.995
            wait_for("the intro", expect_intro)
            errors = []
            # The manifest and the worker may still be on their way.
            deadline = time.time() + 20
            while time.time() < deadline:
                errors = driver.execute_cdp_cmd("Page.getInstallabilityErrors", {})["installabilityErrors"]
                if not errors:
                    break
                time.sleep(0.2)
            self.assertEqual(errors, [])
            self.assertEqual([e for e in driver.get_log("browser") if e["level"] == "SEVERE"], [])
            wait_for("the worker", lambda: driver.execute_async_script(
                "navigator.serviceWorker.ready.then(() => arguments[0](true));"))
            driver.refresh()
            wait_for("a controlled page", lambda: driver.execute_script("return !!navigator.serviceWorker.controller;"))
            server.close()
            driver.refresh()
            wait_for("the intro offline", expect_intro)
            browser.key(driver, "j", "KeyJ", text="j", key_code=74)
            menu = picture.replayed(REPLAY, ["J"])
            wait_for("the menu offline", lambda: picture.matching_share(
                picture.read_rgb_png(driver.get_screenshot_as_png()), menu) > 0.995)
        finally:
            driver.quit()
            server.close()


if __name__ == "__main__":
    unittest.main()
