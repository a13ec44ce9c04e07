#!/usr/bin/env python3
"""End-to-end test of the web page on a phone: headless Chromium emulating a
touch screen of 390 x 844 CSS px at three device pixels each, in portrait and
landscape, plays a round against the computer by tapping the on-screen keys
alone; and the hosted build (build/web/site) installs and plays offline."""
import base64
import gzip
import os
import ssl
import subprocess
import sys
import tempfile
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
# Each reads as the picture names it ("↓=Space" in the preset box).
GAME_KEYS = ["J", "N", "E", "Q", "I", "D"] + [str(d) for d in range(10)] + ["Space", "Enter", "F1"]
# game::Prompt's values, as the page reads them.
INTRO, MENU, MOVE = 1, 2, 8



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
        x, y, w, h = self.rect(f'button[data-key="{label}"]')
        browser.tap(self.driver, x + w / 2, y + h / 2)

    def script(self, text, *args):
        return self.driver.execute_script(text, *args)

    def prompt(self):
        return self.script("return Module._web_prompt() & 15;")

    def bright_keys(self):
        """The on-screen game keys that are not dimmed."""
        return self.script("return [...document.querySelectorAll('#keys button')]"
                           ".filter(b => !b.classList.contains('dim')).map(b => b.dataset.key);")

    def ended(self):
        return self.script("return !document.getElementById('restart').hidden;")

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
            # 4:3 to the device pixel: it may stand a device pixel in from the sides.
            self.assertTrue(x < 1 and y == 0 and abs(w - width) < 1, f"portrait: the picture on top, full width "
                                                                     f"({x}, {y}, {w})")
        else:  # at full height, or as high as keys of 44 px at its sides leave it
            self.assertTrue((y, round(h)) == (0, height) or round(w) == width - 4 * 48, "landscape: the picture's height")
        for label in GAME_KEYS + ["Stumm"]:
            kx, ky, kw, kh = phone.rect(f'button[data-key="{label}"]')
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
            browser.double_tap(phone.driver, x + w / 2, y + h / 2)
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
                "return document.querySelector('button[data-key=\"Stumm\"]').getAttribute('aria-pressed');"), "true")
            played = phone.driver.execute_script("return window.__buffers.length;")
            phone.tap("1")  # a stick goes, the computer answers, the prompt asks again: all silent
            self.expect_screen(phone, "mute_after_move", events + ["1"], seconds=30)
            self.assertEqual(phone.driver.execute_script("return window.__buffers.length;"), played)
            phone.driver.refresh()
            wait_for("mute kept", lambda: phone.driver.execute_script(
                "const b = document.querySelector('button[data-key=\"Stumm\"]');"
                "return b && b.getAttribute('aria-pressed') === 'true';"))
        finally:
            phone.close()

    def test_the_smallest_key_at_the_smallest_screens(self):
        for width, height in ((640, 360), (360, 640)):
            with self.subTest(f"{width} x {height}"):
                phone = Phone(width, height)
                try:
                    phone.driver.get("file://" + PAGE)
                    wait_for("the on-screen keys", lambda: phone.script("return !document.getElementById('keys').hidden;"))
                    self.check_keys_beside_the_picture(phone, width, height)
                finally:
                    phone.close()

    def test_f1_asks_again_and_the_end_restarts_in_place(self):
        phone = Phone(390, 844)
        try:
            phone.driver.get("file://" + PAGE)
            self.expect_screen(phone, "f1_intro", [])
            f1 = 'button[data-key="F1"]'
            phone.tap("F1")
            wait_for("the question", lambda: "Nochmal tippen zum Beenden" in phone.script(
                "return document.querySelector(arguments[0]).textContent;", f1))
            # Unanswered, the question goes after 3 s and the game plays on.
            wait_for("the question gone", lambda: "Nochmal" not in phone.script(
                "return document.querySelector(arguments[0]).textContent;", f1), seconds=5)
            self.assertFalse(phone.ended())
            phone.tap("J")
            self.expect_screen(phone, "f1_menu", ["J"])
            phone.tap("F1")
            self.assertFalse(phone.ended())
            phone.tap("F1")
            wait_for("the end", phone.ended)
            # The end's message and its restart cover neither the picture nor a key.
            x, y, w, h = phone.rect("#screen")
            for part in ("#restart", "#status"):
                px, py, pw, ph = phone.rect(part)
                self.assertGreaterEqual(py, y + h - 0.5, f"{part} over the picture")
            self.assertEqual(phone.script(
                "return [...document.querySelectorAll('#keys button')].filter(b => b.offsetParent).length;"), 0)
            rx, ry, rw, rh = phone.rect("#restart")
            self.assertGreaterEqual(min(rw, rh), 44)
            browser.tap(phone.driver, rx + rw / 2, ry + rh / 2)
            self.expect_screen(phone, "restarted_intro", [])
            self.assertFalse(phone.ended())
        finally:
            phone.close()

    def test_keys_that_guide(self):
        phone = Phone(390, 844)
        phone.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
            window.__locks = [];
            Object.defineProperty(navigator, 'wakeLock', {value: {request: function () {
              const lock = new EventTarget();
              lock.release = () => { lock.released = true; return Promise.resolve(); };
              window.__locks.push(lock);
              return Promise.resolve(lock);
            }}});"""})
        held = "return window.__locks.filter(l => !l.released).length;"
        try:
            phone.driver.get("file://" + PAGE)
            wait_for("the intro's keys", lambda: sorted(phone.bright_keys()) == sorted(["F1", "J", "N", "Stumm"]))
            # The keys' names are what they show.
            nodes = phone.driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})["nodes"]
            names = {n["name"]["value"] for n in nodes if n.get("role", {}).get("value") == "button" and "name" in n}
            self.assertTrue({"Space", "Enter", "F1 Ende", "Stumm", "J", "0"} <= names, names)
            # A key reached with Tab is pressed by Enter: N at the intro, not the game's Enter.
            phone.script("document.querySelector('button[data-key=\"N\"]').focus();")
            browser.key(phone.driver, "Enter", "Enter", text="\r", key_code=13)
            wait_for("the menu", lambda: phone.prompt() == MENU)
            wait_for("the menu's keys", lambda: sorted(phone.bright_keys()) == sorted(["F1", "E", "N", "Q", "Stumm"]))
            self.assertEqual(phone.script(held), 0, "no wake lock before a game")
            phone.script("document.activeElement.blur();")
            phone.tap("N")
            wait_for("the preset box's keys", lambda: sorted(phone.bright_keys()) == sorted(["F1", "Enter", "Space", "Stumm"]))
            phone.tap("Enter")
            # Two players, 23 sticks, at most 3 a move.
            wait_for("a move's keys", lambda: sorted(phone.bright_keys()) == sorted(["F1", "1", "2", "3", "Stumm"]))
            self.assertEqual(phone.script(held), 1, "the wake lock in a round")
            asked = "return Module._web_prompt();"  # the prompt and the seat that plays it
            for take in ["3"] * 7 + ["1"]:  # 23 - 21 leaves 2; one more leaves Spieler 1 the last
                wait_for("a move prompt", lambda: phone.prompt() == MOVE, seconds=30)
                before = phone.script(asked)
                phone.tap(take)
                wait_for("the move taken", lambda: phone.script(asked) != before, seconds=30)
            wait_for("the menu after the round", lambda: phone.prompt() == MENU, seconds=60)
            wait_for("the wake lock let go", lambda: phone.script(held) == 0)
        finally:
            phone.close()

    def test_the_bar_lies_beside_the_picture(self):
        for width, height in ((390, 844), (844, 390), (1280, 960)):
            with self.subTest(f"{width} x {height}"):
                phone = Phone(width, height)
                try:
                    # No relay at that port: the bar says so, in German.
                    phone.driver.get("file://" + PAGE + "#join=ACDEFH&relay=ws://127.0.0.1:9")
                    wait_for("the relay named unreachable", lambda: "nicht erreichbar" in phone.script(
                        "return document.getElementById('panel').textContent;"))
                    phone.script("FlammikornPage.netStatus('Raum ACDEFH: warte auf Spieler 2', true, true, 'ACDEFH');")
                    wait_for("the links to join and to watch", lambda: phone.script(
                        "return !document.getElementById('invite').hidden && !document.getElementById('watch').hidden;"))
                    x, y, w, h = phone.rect("#screen")
                    bx, by, bw, bh = phone.rect("#panel")
                    self.assertGreaterEqual(by, y + h - 0.5, "the bar over the picture")
                    self.assertLessEqual(by + bh, height + 0.5, "the bar off the screen")
                    for part in ("#invite button", "#invite a", "#watch button", "#watch a"):
                        px, py, pw, ph = phone.rect(part)
                        self.assertLessEqual(px + pw, width + 0.5, f"{part} cut off")
                finally:
                    phone.close()

    def test_an_https_page_says_that_a_ws_relay_is_refused(self):
        with tempfile.TemporaryDirectory() as folder:
            key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                            "-keyout", key, "-out", cert], check=True, capture_output=True)
            server = browser.Server(os.path.dirname(PAGE))
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(cert, key)
            server.httpd.socket = context.wrap_socket(server.httpd.socket, server_side=True)
            phone = Phone(390, 844)
            try:
                phone.driver.execute_cdp_cmd("Security.setIgnoreCertificateErrors", {"ignore": True})
                url = server.url.replace("http:", "https:") + os.path.basename(PAGE)
                phone.driver.get(url + "#join=ACDEFH&relay=ws://relay.invalid:8765")
                wait_for("the refusal said", lambda: "wss://" in phone.script(
                    "return document.getElementById('status').textContent;"))
                self.assertTrue(phone.ended())
            finally:
                phone.close()
                server.close()

    def test_mute_follows_in_another_tab(self):
        server = browser.Server(os.path.dirname(PAGE))
        phone = Phone(390, 844)
        pressed = "return document.querySelector('button[data-key=\"Stumm\"]').getAttribute('aria-pressed');"
        try:
            phone.driver.get(server.url + os.path.basename(PAGE))
            first = phone.driver.current_window_handle
            phone.driver.switch_to.new_window("tab")
            phone.driver.get(server.url + os.path.basename(PAGE))
            wait_for("the second tab's keys", lambda: phone.script(pressed) == "false")
            phone.driver.switch_to.window(first)
            phone.script("document.querySelector('button[data-key=\"Stumm\"]').click();")
            self.assertEqual(phone.script(pressed), "true")
            phone.driver.switch_to.window(phone.driver.window_handles[-1])
            wait_for("mute in the other tab", lambda: phone.script(pressed) == "true")
        finally:
            phone.close()
            server.close()


class SiteTest(unittest.TestCase):
    def test_sizes(self):
        # What a host sends: the page compressed (its WebAssembly is inside as bytes, not base64).
        with open(PAGE, "rb") as f:
            self.assertLessEqual(len(gzip.compress(f.read(), 9)), 70 * 1024)
        self.assertLessEqual(os.path.getsize(PAGE), 200 * 1024)
        # The precompressed copies and the page's second name are the same files again.
        site = sum(os.path.getsize(os.path.join(SITE, name)) for name in os.listdir(SITE)
                   if not name.endswith((".br", ".gz")) and name != "flammikorn.html")
        self.assertLessEqual(site, 220 * 1024)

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
            # The kept page runs the game from its own files, which the browser keeps compiled.
            self.assertEqual(driver.execute_script(
                "return [...document.scripts].map(s => s.getAttribute('src')).filter(Boolean);"), ["flammikorn.js"])
            self.assertTrue(driver.execute_script("return !!window.flammikornWasmFile;"))
            browser.key(driver, "j", "KeyJ", text="j", key_code=74)
            menu = picture.replayed(REPLAY, ["J"])
            wait_for("the menu offline", lambda: picture.matching_share(
                picture.read_rgb_png(driver.get_screenshot_as_png()), menu) > 0.995)
        finally:
            driver.quit()
            server.close()


if __name__ == "__main__":
    unittest.main()
