#!/usr/bin/env python3
"""Key to the other player's changed picture in network play, for every
pairing of the three real-time devices (the mixed ones both ways round),
through a flammikorn-relay on loopback whose limits let keys come faster
than people type. Spieler 1 presses Space again and again in the preset
box; each time the figure is the time from the key reaching Spieler 1's
program to the first change of Spieler 2's picture, both on one clock
(CLOCK_REALTIME: this script's, x_probe's, and the page's
performance.timeOrigin + now()):

- terminal: the game on a pty of this script's; the key is written to it,
  and the picture changes with the first bytes the game writes after it;
- window: the game on an Xvfb of its own; `x_probe watch` sends the key
  (XTEST) and stamps the first change (DAMAGE, then the pixels compared);
- page: the page in a headless Chromium of its own; the key is a DevTools
  key event stamped by the page's own key listener, the change the first
  frame the page draws (putImageData) whose pixels differ from the last.

The rooms of all pairings are made first and kept, ROOMS of each pairing;
each run presses KEYS keys in each room of each pairing in turn, so that the
machine's load falls on all alike. A room's next key waits 20 ms and a
random part of a refresh after its pictures changed, so that keys never
meet the frame limit of the key before and meet every phase of the
refresh; meanwhile the pairing's other rooms get their keys, one key on
its way at a time, so that no key's path competes with another's.
Figures: the median of each run's median, and the p99 of every key of every
run (11 runs x 4 rooms x 228 keys: 10,032 a pairing); beside them the median
time to Spieler 1's own changed picture (the key goes the relay's way round
there too, as the game applies every key in the relay's order), the link's
round trip (a bare client's key to its echo). Every child has a time limit
and is ended by its own id. Prints figures; judges nothing.

    [BENCH_NET_KEYS=N] [BENCH_NET_ROOMS=N] net_pairing_figures.py BUILD_DIR PAGE
"""
import asyncio
import bisect
import fcntl
import os
import random
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import browser  # noqa: E402
from relay import Relay, Room, read  # noqa: E402
from xvfb import Xvfb  # noqa: E402
import websockets  # noqa: E402

import figures  # noqa: E402

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build/release"
PAGE = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "build/web/flammikorn.html")
GAME = os.path.join(BUILD, "app", "flammikorn")
RELAY = os.path.join(BUILD, "app", "flammikorn-relay")
PROBE = os.path.join(BUILD, "bench", "x_probe")
ROOMS = int(os.environ.get("BENCH_NET_ROOMS", "4"))  # of each pairing
SAMPLES = 10_000  # for each p99
KEYS = int(os.environ.get("BENCH_NET_KEYS", str(-(-SAMPLES // (figures.RUNS * ROOMS)))))  # a run's keys in each room
REFRESH = 1000 / 60  # ms
# Spieler 1's device, then Spieler 2's: each pairing, the mixed ones both ways round.
PAIRINGS = [("terminal", "terminal"), ("terminal", "window"), ("window", "terminal"), ("terminal", "page"),
            ("page", "terminal"), ("window", "window"), ("window", "page"), ("page", "window"), ("page", "page")]
LIMIT = 5400  # seconds any player may live
SECTION = "network, key to the other's picture, loopback"

# Injected before the page's scripts: the time of each key event, and of
# each frame drawn whose pixels differ from the frame before.
WATCH = """
window.__keys = []; window.__changes = []; window.__waiting = null;
window.addEventListener('keydown', e => window.__keys.push(performance.timeOrigin + e.timeStamp), true);
const put = CanvasRenderingContext2D.prototype.putImageData;
let last = 0;
CanvasRenderingContext2D.prototype.putImageData = function (image) {
  const at = performance.timeOrigin + performance.now();
  const result = put.apply(this, arguments);
  const d = image.data, words = d.byteOffset % 4 ? d : new Int32Array(d.buffer, d.byteOffset, d.length >> 2);
  let hash = 0x811c9dc5 | 0;
  for (let i = 0; i < words.length; i++) hash = Math.imul(hash ^ words[i], 16777619);
  if (hash !== last) {
    last = hash;
    window.__changes.push(at);
    if (window.__waiting) window.__waiting();
  }
  return result;
};
"""

# Resolves with the first change stamped after arguments[0], or null after arguments[1] ms.
FIRST_CHANGE = """
const [after, ms, done] = arguments;
const found = () => window.__changes.find(t => t > after);
if (found()) return done(found());
const given_up = setTimeout(() => { window.__waiting = null; done(null); }, ms);
window.__waiting = () => { if (found()) { clearTimeout(given_up); window.__waiting = null; done(found()); } };
"""


def take_terminal():
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class NativePlayer:
    """What the terminal and the window share: the game's network log."""

    def __init__(self, role, folder, device):
        self.log = os.path.join(folder, f"{device}-{time.time_ns()}.log")
        self.role = ["--net-log", self.log, *role]

    def there(self, seat):
        return f" peer {seat} here" in read(self.log)


class TerminalPlayer(NativePlayer):
    """`flammikorn --terminal` on an 80 x 26 pty whose output a thread reads
    as it comes, noting when each piece came."""

    def __init__(self, role, folder):
        super().__init__(role, folder, "terminal")
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 26, 80, 0, 0))
        env = dict(os.environ, TERM="xterm-256color", LC_ALL="C.UTF-8", SDL_AUDIODRIVER="dummy")
        env.pop("DISPLAY", None)
        with open(os.path.join(folder, "terminal.err"), "ab") as err:
            self.child = figures.Child([GAME, "--terminal", "--mute", *self.role], timeout=LIMIT, stdin=slave,
                                       stdout=slave, stderr=err, env=env, preexec_fn=take_terminal)
        os.close(slave)
        self.master = master
        self.writes = []
        self.news = threading.Condition()
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        while True:
            try:
                select.select([self.master], [], [])
                at = time.time()
                if not os.read(self.master, 65536):
                    return
            except OSError:
                return  # the game has ended
            with self.news:
                self.writes.append(at)
                self.news.notify_all()

    def arm(self):
        pass

    def press(self, key):
        sent = time.time()
        os.write(self.master, b" " if key == "space" else key.encode())
        return sent

    def changed_after(self, after, seconds):
        def first():
            i = bisect.bisect_right(self.writes, after)
            return self.writes[i] if i < len(self.writes) else None
        with self.news:
            self.news.wait_for(first, seconds)
            return first()

    def close(self):
        self.child.end()  # the pty's other end closes with it, which ends the reader
        self.reader.join(10)
        os.close(self.master)


class WindowPlayer(NativePlayer):
    """`flammikorn --window` on an Xvfb of its own, with an `x_probe watch`
    on its window."""

    def __init__(self, role, folder):
        super().__init__(role, folder, "window")
        self.x = Xvfb()
        env = self.x.env(SDL_AUDIODRIVER="dummy")
        self.child = self.probe = None
        try:
            with open(os.path.join(folder, "window.err"), "ab") as err:
                self.child = figures.Child([GAME, "--window", "--mute", *self.role], timeout=LIMIT, env=env,
                                           stdout=subprocess.DEVNULL, stderr=err)
            self.probe = figures.Child([PROBE, "watch", str(self.child.pid)], timeout=LIMIT, env=env,
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        except BaseException:
            self.close()
            raise

    def ask(self, command, seconds=10):
        self.probe.process.stdin.write(command + "\n")
        self.probe.process.stdin.flush()
        if not select.select([self.probe.process.stdout], [], [], seconds)[0]:
            raise figures.Failed(f"failed (x_probe gave no answer to {command!r} in {seconds:.0f} s)")
        words = self.probe.process.stdout.readline().split()
        if not words:
            raise figures.Failed(figures.outcome(self.probe.process.wait(5)) + " (x_probe)")
        return words

    def arm(self):
        # The window may take a while to appear: x_probe answers once it is there.
        if self.ask("arm", 40) != ["armed"]:
            raise figures.Failed("failed (the window's picture cannot be read)")

    def press(self, key):
        return int(self.ask("key " + key)[1]) / 1e9

    def changed_after(self, after, seconds):
        words = self.ask(f"changed {int(seconds * 1000)}", seconds + 10)
        return int(words[1]) / 1e9 if words[0] == "changed" else None

    def close(self):
        for child in (self.probe, self.child):
            if child:
                child.end()
        self.x.close()


class PagePlayer:
    """The page in a headless Chromium of its own."""

    KEYS = {"space": (" ", "Space", " ", 32), "n": ("n", "KeyN", "n", ord("N"))}

    def __init__(self, address):
        self.driver = browser.chromium()
        try:
            self.driver.set_script_timeout(60)
            self.driver.set_page_load_timeout(60)
            self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WATCH})
            self.driver.get(f"file://{PAGE}#{address}")
        except BaseException:
            self.driver.quit()
            raise

    def status(self):
        return self.driver.execute_script("return document.getElementById('net-text').textContent")

    def code(self):
        link = browser.wait_for("the page's link", lambda: self.driver.execute_script(
            "const a = document.querySelector('#net a'); return a && a.href;"), 60)
        return link.split("#join=")[1].split("&")[0]

    def there(self, seat):
        return f"Spieler {seat} da" in self.status()

    def arm(self):
        pass

    def press(self, key):
        name, code, text, key_code = self.KEYS[key]
        browser.key(self.driver, name, code, text=text, key_code=key_code)
        return self.driver.execute_script("return window.__keys[window.__keys.length - 1]") / 1000

    def changed_after(self, after, seconds):
        found = self.driver.execute_async_script(FIRST_CHANGE, after * 1000, seconds * 1000)
        return found / 1000 if found else None

    def clock_offset(self, exchanges=50):
        """The page's clock minus this script's, in ms, as the least and the most it can be:
        messages to and fro over a WebSocket on loopback, each stamped by its sender and its
        receiver, bound it from both sides (within the fastest round trip)."""
        bounds, ports, stop = [], [], threading.Event()

        async def exchange(socket, path=None):
            for _ in range(exchanges):
                sent = time.time()
                await socket.send("time")
                page = float(await socket.recv()) / 1000
                bounds.append((page - time.time(), page - sent))

        async def serve():
            async with websockets.serve(exchange, "127.0.0.1", 0) as server:
                ports.append(server.sockets[0].getsockname()[1])
                while not stop.is_set():
                    await asyncio.sleep(0.05)
        thread = threading.Thread(target=asyncio.run, args=(serve(),), daemon=True)
        thread.start()
        try:
            port = browser.wait_for("the clock's server", lambda: ports and ports[0])
            self.driver.execute_async_script("""
                const done = arguments[1], socket = new WebSocket('ws://127.0.0.1:' + arguments[0]);
                socket.onmessage = () => socket.send(String(performance.timeOrigin + performance.now()));
                socket.onclose = socket.onerror = () => done();""", port)
        finally:
            stop.set()
            thread.join(10)
        if not bounds:
            raise figures.Failed("failed (the page's clock could not be read)")
        return 1000 * max(b[0] for b in bounds), 1000 * min(b[1] for b in bounds)

    def close(self):
        self.driver.quit()


class Pairing:
    """A room with Spieler 1 on one device and Spieler 2 on another, at the preset box."""

    def __init__(self, sender, receiver, relay, folder):
        self.players = []
        self.relay = relay
        try:
            code_file = os.path.join(folder, f"{sender}-{receiver}-{time.time_ns()}.code")
            self.host = self.start(sender, ["--host", "--code-file", code_file], "host&relay=" + relay.url, folder)
            if sender == "page":
                code = self.host.code()
            else:
                deadline = time.monotonic() + 30
                while not read(code_file).endswith("\n"):
                    self.check()
                    if time.monotonic() > deadline:
                        raise figures.Failed("failed (the host made no room in 30 s)")
                    time.sleep(0.02)
                code = read(code_file).strip()
            self.guest = self.start(receiver, ["--join", code], f"join={code}&relay={relay.url}", folder)
        except BaseException:
            self.close()
            raise

    def start(self, device, role, address, folder):
        native = ["--relay", self.relay.url, *role]
        player = (TerminalPlayer(native, folder) if device == "terminal" else
                  WindowPlayer(native, folder) if device == "window" else PagePlayer(address))
        self.players.append(player)
        return player

    def check(self):
        for player in self.players:
            child = getattr(player, "child", None)
            if child and not child.alive():
                raise figures.Failed(figures.outcome(child.process.returncode))

    def settle(self, seconds=30, quiet=0.3):
        """Waits until neither picture has changed for `quiet` seconds."""
        deadline = time.monotonic() + seconds
        for player in self.players:
            while True:
                player.arm()
                since = time.time()
                if player.changed_after(since, quiet) is None:
                    break
                if time.monotonic() > deadline:
                    raise figures.Failed(f"failed (the picture never rested in {seconds} s)")

    def key(self, key, seconds=10):
        """The times in ms from `key` at Spieler 1 to Spieler 2's changed picture, and to Spieler 1's own."""
        self.check()
        self.guest.arm()
        self.host.arm()
        sent = self.host.press(key)
        took = []
        for whose, player in (("Spieler 2", self.guest), ("Spieler 1", self.host)):
            changed = player.changed_after(sent, seconds)
            if changed is None:
                self.check()
                raise figures.Failed(f"failed ({whose}'s picture did not change in {seconds} s)")
            took.append(1000 * (changed - sent))
        return took

    def to_the_preset_box(self):
        deadline = time.monotonic() + 60
        while not (self.host.there(2) and self.guest.there(1)):
            self.check()
            if time.monotonic() > deadline:
                raise figures.Failed("failed (the players never saw each other in 60 s)")
            time.sleep(0.05)
        self.settle()  # the intro
        for key in ("n", "n"):  # two people; a normal game: the preset box
            self.key(key, 30)
            self.settle()
        for _ in range(12):  # twice round the presets: the page's code optimised
            self.key("space")
            time.sleep(0.05)
        self.settle()

    def close(self):
        for player in self.players:
            try:
                player.close()
            except Exception as e:  # the others are still ended
                print(f"net_pairing_figures: ending a player: {e}", file=sys.stderr)


def round_trip(url, keys=200):
    """A bare client's key to its echo on the relay, in ms: the link's part of every figure."""
    async def measure():
        room = await Room.make(url)
        took = []
        for _ in range(keys):
            sent = time.perf_counter()
            await room.play_key()
            took.append(1000 * (time.perf_counter() - sent))
            await asyncio.sleep(random.uniform(0.005, 0.02))
        await room.close()
        return took
    return asyncio.run(measure())


def keys_in_turn(rooms):
    """KEYS keys in each of `rooms`, one on its way at a time: each room's next key once it has
    rested 20 ms (past the frame limit) and a random part of a refresh since its pictures changed."""
    ready = [time.monotonic()] * len(rooms)
    left = [KEYS] * len(rooms)
    keys = []
    while any(left):
        room = min((i for i in range(len(rooms)) if left[i]), key=lambda i: ready[i])
        time.sleep(max(0.0, ready[room] - time.monotonic()))
        keys.append(rooms[room].key("space"))
        left[room] -= 1
        ready[room] = time.monotonic() + random.uniform(20, 20 + REFRESH) / 1000
    return keys


def failed(error):
    """What stands in the table for a measurement that failed: a player's own
    failure as it is, an error of Chromium, its driver or this script by its kind."""
    if isinstance(error, figures.Failed):
        return str(error)
    said = str(error).strip().splitlines()
    return f"failed ({type(error).__name__}{': ' + said[0][:80] if said else ''})"


def main():
    # Ended from outside (make bench's time limit): the players are ended too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("net_pairing_figures: ended from outside"))
    folder = tempfile.mkdtemp(prefix="bench-net-pairing-")
    # Limits for a machine full of players typing faster than people do.
    relay = Relay(RELAY, "--allow-origin", "file://", "--messages-per-second", "10000", "--burst", "10000",
                  "--connections-per-minute", "100000", "--rooms-per-address", "100",
                  "--connections-per-address", "100")
    pairings = {}  # each pairing's rooms
    runs = {f"{sender} to {receiver}": [] for sender, receiver in PAIRINGS}  # each a list of keys, or a failure
    own = {name: [] for name in runs}  # each run's median of Spieler 1's own picture
    try:
        for sender, receiver in PAIRINGS:
            name = f"{sender} to {receiver}"
            started = time.monotonic()
            try:
                pairings[name] = []
                for _ in range(ROOMS):
                    pairings[name].append(Pairing(sender, receiver, relay, folder))
                    pairings[name][-1].to_the_preset_box()
                print(f"net_pairing_figures: {ROOMS} rooms of {name} at the preset box after "
                      f"{time.monotonic() - started:.1f} s", file=sys.stderr)
            except Exception as e:  # a player that failed, or Chromium and its driver
                runs[name].append(failed(e))
        try:
            offsets = [p.clock_offset() for rooms in pairings.values() for room in rooms for p in room.players
                       if isinstance(p, PagePlayer)]
        except Exception as e:
            offsets = failed(e)
        try:
            link = statistics.median(round_trip(relay.url))
        except Exception as e:
            link = failed(e)
        started = time.monotonic()
        for number in range(figures.RUNS):
            for name, rooms in pairings.items():
                if any(isinstance(run, str) for run in runs[name]):
                    continue  # it failed before
                try:
                    keys = keys_in_turn(rooms)
                    runs[name].append([other for other, _ in keys])
                    own[name].append(statistics.median(mine for _, mine in keys))
                except Exception as e:
                    runs[name].append(failed(e))
            print(f"net_pairing_figures: run {number + 1} done after {time.monotonic() - started:.0f} s",
                  file=sys.stderr)
        print(f"net_pairing_figures: {figures.RUNS} runs of {KEYS} keys in {ROOMS} rooms of {len(pairings)} "
              f"pairings took {time.monotonic() - started:.0f} s", file=sys.stderr)
    finally:
        for rooms in pairings.values():
            for pairing in rooms:
                pairing.close()
        relay.close()
        shutil.rmtree(folder, ignore_errors=True)
    figures.add(SECTION, "the link's round trip (a bare client's key to its echo, 200 keys)", "flammikorn-relay",
                [link])
    figures.add(SECTION, "goal for the medians: one refresh (60 Hz) plus the round trip", "goal",
                [REFRESH + link if isinstance(link, float) else link])
    figures.add(SECTION, "goal for the p99s: two refreshes", "goal", 2 * REFRESH)
    figures.add(SECTION, "the pages' clocks minus the machine's", "Chromium", text=offsets if isinstance(
        offsets, str) else ", ".join(f"{least:+.2f}..{most:+.2f} ms" for least, most in offsets) or "-")
    for name, measured in runs.items():
        played = [run for run in measured if not isinstance(run, str)]
        every = sorted(k for keys in played for k in keys)
        figures.add(SECTION, f"{name}: median of each run ({ROOMS} rooms x {KEYS} keys a run)", "flammikorn",
                    [run if isinstance(run, str) else statistics.median(run) for run in measured])
        figures.add(SECTION, f"{name}: p99 of all {len(every)} keys", "flammikorn",
                    every[int(len(every) * 0.99)] if every else "failed (no keys)")
        figures.add(SECTION, f"{name}: Spieler 1's own picture, median of each run", "flammikorn",
                    own[name] or "failed (no keys)")
    figures.save("net_pairing")


if __name__ == "__main__":
    main()
