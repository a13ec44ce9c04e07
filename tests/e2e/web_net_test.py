#!/usr/bin/env python3
"""The web page as Spieler 2 of a network game: headless Chromium opens
build/web/flammikorn.html with #join=CODE&relay=URL, from disk and from a web
server, and plays a round against a headless flammikorn-replay host through
flammikorn-relay with real key events. The page ends on the host's picture,
and every hash the page sent equals the host's."""
import asyncio
import base64
import os
import re
import subprocess
import sys
import tempfile
import threading
import unittest
import urllib.parse

import websockets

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
GUEST_KEYS = ["3", "9", "3", "3", "1"]
DELIVERED = ["N", "N", "Enter", "3", "3", "3", "9", "3", "3", "3", "3", "1"]
SEATS = [1, 1, 1, 1, 2, 1, 2, 2, 1, 2, 1, 2]
DEADLINE = 60
# The native player's own limit on waiting for the page: longer than any one
# wait of this test, which then decides whether the page was in time.
NET_TIMEOUT = str(2 * DEADLINE)


def wait_for(what, check, seconds=DEADLINE):
    return browser.wait_for(what, check, seconds)


class WebNetTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="web-net-")
        self.addCleanup(self.dir.cleanup)
        self.server = browser.Server(os.path.dirname(PAGE))
        self.addCleanup(self.server.close)
        # The relay lets in pages from that server, as a site's relay does its own pages, and the page opened from disk.
        self.relay = Relay(RELAY, "--allow-origin", self.server.url.rstrip("/"), "--allow-origin", "file://")
        self.addCleanup(self.relay.close)
        self.driver = browser.chromium()
        self.addCleanup(self.driver.quit)

    def host(self):
        files = {kind: os.path.join(self.dir.name, "host." + kind) for kind in ("png", "log", "code")}
        for path in files.values():
            if os.path.exists(path):
                os.remove(path)
        process = subprocess.Popen([REPLAY, "--relay", self.relay.url, "--net-timeout", NET_TIMEOUT, "--host",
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

    def page_hashes(self, log, seat=2):
        return dict(re.findall(rf"^\d+ peerhash seat {seat} seq (\d+) ([0-9a-f]{{16}})$", read(log), re.M))

    def peer_hashes_differ(self, log, seat):
        """The keys after which the page's hash is not the native game's."""
        mine = dict(re.findall(r"^\d+ hash seq (\d+) ([0-9a-f]{16})$", read(log), re.M))
        self.assertNotIn("hashes differ", read(log))
        return [seq for seq, value in self.page_hashes(log, seat).items() if mine.get(seq) != value]

    @staticmethod
    def png_pixels(path):
        width, height, indices, palette = picture.read_indexed_png(path)
        assert (width, height) == (640, 350)
        return b"".join(bytes(palette[i]) for i in indices)

    def type_at_own_prompts(self, seat, log):
        for seq, (key, at) in enumerate(zip(DELIVERED, SEATS)):
            if at != seat:
                continue
            # The page has applied every key before this one and waits at its own prompt.
            wait_for(f"the page's hash after key {seq}", lambda: seq == 0 or str(seq) in self.page_hashes(log, seat))
            code = "Digit" + key if key.isdigit() else "Key" + key if len(key) == 1 else key
            text = "\r" if key == "Enter" else key
            browser.key(self.driver, key, code, text=text, key_code=13 if key == "Enter" else ord(key))

    def net_status(self):
        return self.driver.execute_script(
            "const n = document.getElementById('net'); return n.hidden ? '' : document.getElementById('net-text').textContent;")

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
        # At the host's intro every game key is the host's: all dimmed on the guest's page.
        wait_for("the host's keys dimmed", lambda: self.driver.execute_script(
            "return [...document.querySelectorAll('#keys button')].filter(b => b.classList.contains('dim')).length;") == 18)
        self.type_at_own_prompts(2, files["log"])
        out, err = process.communicate(timeout=120)
        self.assertEqual(process.returncode, 0, err)
        self.assertRegex(out, r"^waiting \d+\n$")
        # The host leaves once its own keys are used up: the page's hash of the last key may come after.
        self.assertGreaterEqual(len(self.page_hashes(files["log"])), len(DELIVERED) - 1, read(files["log"]))
        self.assertEqual(self.peer_hashes_differ(files["log"], 2), [])
        expected = self.png_pixels(files["png"])
        wait_for("the host's picture on the page", lambda: self.page_frame() == expected)

    def test_the_page_hosts_and_shows_the_link_that_joins(self):
        page = "file://" + PAGE
        self.driver.get(f"{page}#host&relay={self.relay.url}")
        link = wait_for("the link", lambda: self.driver.execute_script(
            "const a = document.querySelector('#net a'); return a && a.href;"))
        code = re.search(r"#join=([A-Z0-9]{6})&relay=", link).group(1)
        self.assertEqual(link, f"{page}#join={code}&relay={urllib.parse.quote(self.relay.url, safe='')}")
        self.assertIn(f"Raum {code}", self.net_status())
        files = {kind: os.path.join(self.dir.name, "guest." + kind) for kind in ("png", "log")}
        guest = subprocess.Popen([REPLAY, "--relay", self.relay.url, "--net-timeout", NET_TIMEOUT, "--join", code,
                                  "--net-log", files["log"], "--png", files["png"], "--", *GUEST_KEYS],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

        def stop():
            if guest.poll() is None:
                guest.kill()
            guest.communicate()
        self.addCleanup(stop)
        wait_for("Spieler 2 on the page", lambda: "Spieler 2 da" in self.net_status())
        self.type_at_own_prompts(1, files["log"])
        wait_for("the page's last hash", lambda: str(len(DELIVERED)) in self.page_hashes(files["log"], 1))
        frame = self.page_frame()
        self.driver.get("about:blank")  # Spieler 1 leaves; the guest's game ends
        out, err = guest.communicate(timeout=120)
        self.assertEqual(guest.returncode, 0, err + read(files["log"]))
        self.assertEqual(self.peer_hashes_differ(files["log"], 1), [])
        self.assertTrue(frame == self.png_pixels(files["png"]), "the page's last frame is not the guest's picture")

    def test_a_game_that_cannot_start_says_why(self):
        page = "file://" + PAGE
        dead = Relay(RELAY)
        dead_url = dead.url
        dead.close()
        cases = [("no relay", "#join=KXT7MA", "nennt keinen Spielserver"),
                 ("no such room", f"#join=KXT7MA&relay={self.relay.url}", "Kein Raum mit diesem Code"),
                 ("not a code", f"#join=B0B&relay={self.relay.url}", "kein Raum-Code: B0B"),
                 ("no relay there", f"#host&relay={dead_url}", f"der Spielserver {dead_url} ist nicht erreichbar")]
        for name, address, message in cases:
            with self.subTest(name):
                self.driver.get("about:blank")
                self.driver.get(page + address)
                wait_for(message, lambda: message in self.driver.execute_script(
                    "return document.getElementById('status').textContent"))

    def test_the_relay_gone_the_page_says_so_and_plays_on(self):
        process, files, code = self.host()
        self.driver.get(f"file://{PAGE}#join={code}&relay={self.relay.url}")
        wait_for("Spieler 1 on the page", lambda: "Spieler 1 da" in self.net_status())
        self.relay.process.kill()
        wait_for("the lost connection", lambda: "Verbindung zum Spielserver verloren" in self.net_status(), 10)
        # The game has not ended: it waits for the connection to come back.
        self.assertEqual(self.driver.execute_script("return document.getElementById('status').hidden"), True)

    def test_leaving_the_page_leaves_the_room(self):
        """A stand-in relay that seats the page and has Spieler 1 there; what the page says when it goes."""
        heard, closed = [], []

        async def relay(socket, path=None):
            async for message in socket:
                heard.append(message)
                if message.startswith("join "):
                    await socket.send(f"room {message.split()[1]} 2 T0KEN 0")
                    await socket.send("peer 1 here")
            closed.append(socket.close_code)

        ports, running = [], {}

        async def serve():
            running["loop"], running["stop"] = asyncio.get_running_loop(), asyncio.Event()
            async with websockets.serve(relay, "127.0.0.1", 0) as server:
                ports.append(server.sockets[0].getsockname()[1])
                await running["stop"].wait()
        thread = threading.Thread(target=asyncio.run, args=(serve(),), daemon=True)
        thread.start()

        def stop():
            running["loop"].call_soon_threadsafe(running["stop"].set)
            thread.join(5)
        self.addCleanup(stop)
        port = wait_for("the stand-in relay", lambda: ports and ports[0])
        self.driver.get(f"file://{PAGE}#join=KXT7MA&relay=ws://127.0.0.1:{port}")
        wait_for("the page seated", lambda: any(m.startswith("join KXT7MA") for m in heard))
        wait_for("the page playing", lambda: "Spieler 1 da" in self.net_status())
        self.driver.get("about:blank")
        wait_for("the socket closed", lambda: closed)
        self.assertEqual(heard[-1], "bye")
        self.assertEqual(closed, [1000])

    def test_from_disk(self):
        self.play_a_round("file://" + PAGE)

    def test_from_a_web_server(self):
        self.play_a_round(self.server.url + os.path.basename(PAGE))


if __name__ == "__main__":
    unittest.main()
