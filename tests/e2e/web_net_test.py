#!/usr/bin/env python3
"""The web page as Spieler 2 of a network game: headless Chromium opens
build/web/flammikorn.html with #join=CODE&relay=URL, from disk and from a web
server, and plays a round against a headless flammikorn-replay host through
flammikorn-relay with real key events. The page ends on the host's picture,
and every hash the page sent equals the host's."""
import base64
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

import browser
import leftovers
import picture
from relay import Relay, read

PAGE, RELAY, REPLAY = os.path.abspath(sys.argv.pop(1)), sys.argv.pop(1), sys.argv.pop(1)
leftovers.begin("web_net")  # Chromium's profiles in TMPDIR too
if not os.path.exists(PAGE):
    sys.exit(f"web_net_test: {PAGE} is missing; make web builds it")

# Spieler 1 sets up a normal game of 3 aus 23 and moves first; Spieler 2 tries to take 9 once.
HOST_KEYS = ["N", "N", "Enter", "3", "3", "3", "3"]
DELIVERED = ["N", "N", "Enter", "3", "3", "3", "9", "3", "3", "3", "3", "1"]
SEATS = [1, 1, 1, 1, 2, 1, 2, 2, 1, 2, 1, 2]
DEADLINE = 60


def wait_for(what, check, seconds=DEADLINE):
    end = time.monotonic() + seconds
    while True:
        result = check()
        if result:
            return result
        if time.monotonic() > end:
            raise AssertionError(f"{what} never came")
        time.sleep(0.05)


class WebNetTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="web-net-")
        self.addCleanup(self.dir.cleanup)
        self.server = browser.Server(os.path.dirname(PAGE))
        self.addCleanup(self.server.close)
        # The relay lets in pages from that server, as a site's relay does its own pages.
        self.relay = Relay(RELAY, "--allow-origin", self.server.url.rstrip("/"))
        self.addCleanup(self.relay.close)
        self.driver = browser.chromium()
        self.addCleanup(self.driver.quit)

    def host(self):
        files = {kind: os.path.join(self.dir.name, "host." + kind) for kind in ("png", "log", "code")}
        for path in files.values():
            if os.path.exists(path):
                os.remove(path)
        process = subprocess.Popen([REPLAY, "--relay", self.relay.url, "--net-timeout", "60", "--host",
                                    "--code-file", files["code"], "--net-log", files["log"], "--png", files["png"],
                                    "--", *HOST_KEYS], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

        def stop():
            if process.poll() is None:
                process.kill()
            process.communicate()
        self.addCleanup(stop)
        code = wait_for("the room's code", lambda: read(files["code"]).strip() if read(files["code"]).endswith("\n")
                        else None)
        return process, files, code

    def page_hashes(self, log):
        return dict(re.findall(r"^\d+ peerhash seat 2 seq (\d+) ([0-9a-f]{16})$", read(log), re.M))

    def net_status(self):
        return self.driver.execute_script("const n = document.getElementById('net'); return n.hidden ? '' : n.textContent;")

    def page_frame(self):
        data = self.driver.execute_script("""
            const p = Module._web_render_frame(1), rgba = HEAPU8.subarray(p, p + 640 * 350 * 4);
            let text = '';
            for (let i = 0; i < rgba.length; i += 4) text += String.fromCharCode(rgba[i], rgba[i + 1], rgba[i + 2]);
            return btoa(text);""")
        return base64.b64decode(data)

    def play_a_round(self, base):
        process, files, code = self.host()
        self.driver.get(f"{base}#join={code}&relay={self.relay.url}")
        wait_for("Spieler 1 on the page", lambda: "Spieler 1 da" in self.net_status())
        self.assertIn("Raum " + code, self.net_status())
        for seq, (key, seat) in enumerate(zip(DELIVERED, SEATS)):
            if seat != 2:
                continue
            # The page has applied every key before this one and waits at Spieler 2's prompt.
            wait_for(f"the page's hash after key {seq}", lambda: seq == 0 or str(seq) in self.page_hashes(files["log"]))
            browser.key(self.driver, key, "Digit" + key, text=key, key_code=ord(key))
        out, err = process.communicate(timeout=120)
        self.assertEqual(process.returncode, 0, err)
        self.assertRegex(out, r"^waiting \d+\n$")
        # The host leaves once its own keys are used up: the page's hash of the last key may come after.
        log = read(files["log"])
        hashes, mine = self.page_hashes(files["log"]), dict(re.findall(r"^\d+ hash seq (\d+) ([0-9a-f]{16})$", log, re.M))
        self.assertGreaterEqual(len(hashes), len(DELIVERED) - 1, log)
        for seq, value in hashes.items():
            self.assertEqual(value, mine[seq], f"the hashes differ after key {seq}")
        self.assertNotIn("hashes differ", log)
        width, height, indices, palette = picture.read_indexed_png(files["png"])
        self.assertEqual((width, height), (640, 350))
        expected = b"".join(bytes(palette[i]) for i in indices)
        wait_for("the host's picture on the page", lambda: self.page_frame() == expected)

    def test_from_disk(self):
        self.play_a_round("file://" + PAGE)

    def test_from_a_web_server(self):
        self.play_a_round(self.server.url + os.path.basename(PAGE))


if __name__ == "__main__":
    unittest.main()
