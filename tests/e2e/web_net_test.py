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
from screen_words import found_in, words
from tmux_panes import Panes

PAGE, RELAY, REPLAY, GAME = os.path.abspath(sys.argv.pop(1)), sys.argv.pop(1), sys.argv.pop(1), sys.argv.pop(1)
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
# Before the page's own scripts: keeps the text of each screen the page shows.
KEEP_SCREENS = """
window.screens = [];
new MutationObserver(function () {
  const rows = document.getElementById('text'), text = rows && Array.from(rows.children, row => row.textContent).join('\\n');
  if (text && text !== window.screens[window.screens.length - 1]) window.screens.push(text);
}).observe(document, {subtree: true, childList: true, characterData: true});
"""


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

    def links(self):
        """The links the bar shows, by row, each with its buttons to copy and to share."""
        return self.driver.execute_script("""
            const shown = {};
            for (const row of document.querySelectorAll('#net .link')) {
              const buttons = [...row.querySelectorAll('button')].map(b => b.textContent);
              if (!row.hidden && buttons.join() === 'Kopieren,Teilen') shown[row.id] = row.querySelector('a').href;
            }
            return shown;""")

    def net_status(self, driver=None):
        return (driver or self.driver).execute_script(
            "const n = document.getElementById('net'); return n.hidden ? '' : document.getElementById('net-text').textContent;")

    def page_frame(self, driver=None):
        data = (driver or self.driver).execute_script("""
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
        relay = urllib.parse.quote(self.relay.url, safe='')
        self.assertEqual(link, f"{page}#join={code}&relay={relay}")
        self.assertEqual(self.links(), {"invite": link, "watch": f"{page}#watch={code}&relay={relay}"})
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
        # The link to join has done its work; the one to watch stays while the room lives.
        wait_for("the link to join gone", lambda: list(self.links()) == ["watch"])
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
        async def closes(socket, path=None):
            await socket.close()

        async def breaks(socket, path=None):
            await socket.recv()  # the page's join: the link was there
            socket.transport.abort()
        closing, breaking = self.stand_in_relay(closes), self.stand_in_relay(breaks)
        cases = [("no relay", "#join=KXT7MA", "nennt keinen Spielserver"),
                 ("a relay that closes at once", f"#join=KXT7MA&relay=ws://127.0.0.1:{closing}",
                  "Keine Verbindung zum Spielserver (vom Spielserver geschlossen)"),
                 ("a relay that breaks the link", f"#join=KXT7MA&relay=ws://127.0.0.1:{breaking}",
                  "Keine Verbindung zum Spielserver (die Verbindung brach ab)"),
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

    def stand_in_relay(self, connection):
        """A WebSocket server in place of the relay, `connection` serving each client; its port."""
        ports, running = [], {}

        async def serve():
            running["loop"], running["stop"] = asyncio.get_running_loop(), asyncio.Event()
            async with websockets.serve(connection, "127.0.0.1", 0) as server:
                ports.append(server.sockets[0].getsockname()[1])
                await running["stop"].wait()
        thread = threading.Thread(target=asyncio.run, args=(serve(),), daemon=True)
        thread.start()

        def stop():
            running["loop"].call_soon_threadsafe(running["stop"].set)
            thread.join(5)
        self.addCleanup(stop)
        return wait_for("the stand-in relay", lambda: ports and ports[0])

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

        port = self.stand_in_relay(relay)
        self.driver.get(f"file://{PAGE}#join=KXT7MA&relay=ws://127.0.0.1:{port}")
        wait_for("the page seated", lambda: any(m.startswith("join KXT7MA") for m in heard))
        wait_for("the page playing", lambda: "Spieler 1 da" in self.net_status())
        self.driver.get("about:blank")
        wait_for("the socket closed", lambda: closed)
        self.assertEqual(heard[-1], "bye")
        self.assertEqual(closed, [1000])

    def open_tab(self, address):
        """`address` in a new tab, in front, as a person opens a link; the tab keeps each screen text it shows."""
        self.driver.switch_to.new_window("tab")
        self.driver.execute_cdp_cmd("Emulation.setFocusEmulationEnabled", {"enabled": True})
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": KEEP_SCREENS})
        self.driver.get(address)

    def local(self, keys):
        """The local replay's last screen's text after `keys`."""
        path = os.path.join(self.dir.name, "local.txt")
        run = subprocess.run([REPLAY, "--text", path, "--", *keys], capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        return read(path)

    def test_a_closed_page_comes_back_a_third_is_refused_and_a_spectator_follows(self):
        """Spieler 1 at a terminal, Spieler 2 on the page: the page is closed mid-round and the same link opened
        again; a third page with that link is refused, a fourth watches from mid-round."""
        panes = Panes(self.dir.name)
        self.addCleanup(panes.close)
        code_file, log = (os.path.join(self.dir.name, name) for name in ("code", "host.log"))
        panes.start("host", f"{GAME} --terminal --mute --relay {self.relay.url} --host --code-file {code_file} "
                            f"--net-log {log} 2>{self.dir.name}/host.err")
        code = wait_for("the room's code", lambda: read(code_file).strip() if read(code_file).endswith("\n") else None)
        join = f"file://{PAGE}#join={code}&relay={self.relay.url}"
        first_tab = self.driver.current_window_handle
        self.open_tab(join)
        wait_for("Spieler 1 on the page", lambda: "Spieler 1 da" in self.net_status())
        wait_for("Spieler 2 at the terminal", lambda: "peer 2 here" in read(log))

        def play(keys):
            """Each key at its own prompt: the host's in its pane, Spieler 2's on the page in front."""
            for seq in keys:
                key, seat = DELIVERED[seq], SEATS[seq]
                if seat == 1:
                    wait_for(f"the host at key {seq + 1}", lambda: seq == 0 or f"hash seq {seq} " in read(log))
                    panes.key("host", key.lower() if len(key) == 1 else key)
                else:
                    wait_for(f"the page at key {seq + 1}", lambda: str(seq) in self.page_hashes(log))
                    browser.key(self.driver, key, "Digit" + key, text=key, key_code=ord(key))
            wait_for(f"key {keys[-1] + 1} played", lambda: f"hash seq {keys[-1] + 1} " in read(log))

        play(range(0, 6))
        other = browser.chromium()
        self.addCleanup(other.quit)
        other.get(join)  # both seats held: refused, in words on the page
        wait_for("the third refused", lambda: "Der Raum ist voll" in other.execute_script(
            "return document.getElementById('status').textContent;"))

        self.driver.close()  # Spieler 2 closes the page at its own prompt
        self.driver.switch_to.window(first_tab)
        wait_for("Spieler 2 gone at the terminal", lambda: "peer 2 gone" in read(log))
        self.open_tab(join)
        # The bar says whose turn it is once there, not at the next keep-alive 20 s on.
        wait_for("the page caught up", lambda: "Spieler 2 ist am Zug" in self.net_status() and
                 "Spieler 1 da" in self.net_status(), seconds=10)
        present = self.local(DELIVERED[:6])
        past = set().union(*(words(self.local(DELIVERED[:count])) for count in range(6))) - words(present)
        self.assertIn("<N>ormal", past)
        shown = "\n".join(wait_for("the present shown", lambda: self.driver.execute_script("return window.screens;")))
        self.assertEqual(found_in(past, shown), [], "the page showed pictures on the way")
        self.assertTrue(words(present) <= words(shown), "the present picture was not shown")
        play(range(6, 8))
        other.get("about:blank")
        other.get(f"file://{PAGE}#watch={code}&relay={self.relay.url}")
        wait_for("the spectator caught up", lambda: "Zuschauer" in self.net_status(other) and
                 "ist am Zug" in self.net_status(other))
        play(range(8, len(DELIVERED)))

        local = os.path.join(self.dir.name, "local.png")
        run = subprocess.run([REPLAY, "--png", local, "--", *DELIVERED], capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        expected = self.png_pixels(local)
        wait_for("the round's end on the page", lambda: self.page_frame() == expected)
        wait_for("the round's end for the spectator", lambda: self.page_frame(other) == expected)
        self.assertEqual(self.peer_hashes_differ(log, 2), [])
        self.assertEqual(read(log).count("peer 2 here"), 2, "Spieler 2 came twice")
        panes.key("host", "F1")
        wait_for("the host ended", lambda: "MODES-END" in panes.screen("host"))
        self.assertIn("EXIT=0", panes.screen("host"))

    def test_from_disk(self):
        self.play_a_round("file://" + PAGE)

    def test_from_a_web_server(self):
        self.play_a_round(self.server.url + os.path.basename(PAGE))


if __name__ == "__main__":
    unittest.main()
