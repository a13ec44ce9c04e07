#!/usr/bin/env python3
"""Two terminals play through nginx as the WebSocket reverse proxy in front
of flammikorn-relay, with `proxy_read_timeout 30s` as many sites have it: a
game that waits 60 s at a prompt is never cut (no resume), and the key typed
after the wait reaches the other screen at once. A connection that says
nothing beside it is cut by that nginx, so the timeout is in force."""
import asyncio
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import leftovers
from relay import Relay, connect, read, receive, wait_for
from tmux_panes import Panes

GAME, RELAY = os.path.abspath(sys.argv.pop(1)), os.path.abspath(sys.argv.pop(1))
leftovers.begin("net_nginx")
IDLE_SECONDS = 60  # twice the proxy's read timeout: what the test is about
READ_TIMEOUT = 30

CONFIG = """
master_process off;
error_log {dir}/error.log info;
events {{ worker_connections 64; }}
http {{
  access_log off;
  client_body_temp_path {dir}/tmp;
  proxy_temp_path {dir}/tmp;
  fastcgi_temp_path {dir}/tmp;
  uwsgi_temp_path {dir}/tmp;
  scgi_temp_path {dir}/tmp;
  server {{
    listen 127.0.0.1:{port};
    location / {{
      proxy_pass http://127.0.0.1:{relay_port};
      proxy_http_version 1.1;
      proxy_set_header Upgrade $http_upgrade;
      proxy_set_header Connection "upgrade";
      proxy_read_timeout {timeout}s;
      proxy_send_timeout {timeout}s;
    }}
  }}
}}
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Nginx:
    """nginx as this user, with its own prefix and configuration in `folder`, on a free port."""

    def __init__(self, folder, relay_port):
        os.makedirs(os.path.join(folder, "tmp"), exist_ok=True)
        config = os.path.join(folder, "nginx.conf")
        for _ in range(5):  # another program may take the free port first
            self.port = free_port()
            with open(config, "w") as f:
                f.write(CONFIG.format(dir=folder, port=self.port, relay_port=relay_port, timeout=READ_TIMEOUT))
            self.process = subprocess.Popen(
                ["nginx", "-e", "stderr", "-p", folder, "-c", config, "-g", f"daemon off; pid {folder}/pid;"],
                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            deadline = time.monotonic() + 30
            while self.process.poll() is None and time.monotonic() < deadline:
                try:
                    socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                    self.url = f"ws://127.0.0.1:{self.port}"
                    return
                except OSError:
                    time.sleep(0.02)
            self.close()
        raise RuntimeError(f"nginx did not start: {read(os.path.join(folder, 'error.log'))}")

    def close(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stderr.close()


class SilentClient:
    """A bare client with a room of its own that never says another word: when nginx cut it."""

    def __init__(self, url):
        self.opened, self.cut_after = threading.Event(), None
        self.thread = threading.Thread(target=asyncio.run, args=(self.run(url),), daemon=True)
        self.thread.start()
        if not self.opened.wait(30):
            raise AssertionError("the silent client got no room")

    async def run(self, url):
        ws = await connect(url, ping_interval=None)  # no keep-alive of its own either
        await ws.send("host silentid 32")
        assert (await receive(ws)).startswith("room ")
        self.opened.set()
        start = time.monotonic()
        try:
            while True:
                await ws.recv()
        except Exception:
            self.cut_after = time.monotonic() - start


class NetNginxTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="net-nginx-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.relay = Relay(RELAY)
        self.addCleanup(self.relay.close)
        self.nginx = Nginx(self.dir, self.relay.port)
        self.addCleanup(self.nginx.close)
        self.panes = Panes(self.dir)
        self.addCleanup(self.panes.close)

    def start(self, name, options):
        log = os.path.join(self.dir, name + ".log")
        self.panes.start(name, f"{GAME} --terminal --mute --relay {self.nginx.url} --net-log {log} {options} "
                               f"2>{self.dir}/{name}.err")
        return log

    def wait_for(self, what, check, seconds=30):
        try:
            return wait_for(what, check, seconds)
        except AssertionError as missing:
            screens = [self.panes.tmux("capture-pane", "-p", "-t", name, check=False).stdout for name in ("host", "guest")]
            raise AssertionError("\n".join([str(missing)] + screens)) from None

    def test_a_game_waiting_twice_the_read_timeout_is_never_cut(self):
        code_file = os.path.join(self.dir, "code")
        host_log = self.start("host", f"--host --code-file {code_file}")
        code = self.wait_for("the room's code", lambda: read(code_file).strip() if read(code_file).endswith("\n") else "")
        guest_log = self.start("guest", f"--join {code}")
        self.wait_for("Spieler 2 on the host", lambda: "peer 2 here" in read(host_log))
        # Spieler 1 sets up 3 aus 23 and takes 3; then Spieler 2's prompt waits.
        for seq, key in enumerate(["n", "n", "Enter", "3"], 1):
            self.wait_for(f"the host ready for key {seq}", lambda: seq == 1 or f"hash seq {seq - 1} " in read(host_log))
            self.panes.key("host", key)
        self.wait_for("Spieler 1's move on the guest", lambda: "hash seq 4 " in read(guest_log))
        silent = SilentClient(self.nginx.url)
        idle_from = time.monotonic()
        time.sleep(IDLE_SECONDS)
        self.assertIsNotNone(silent.cut_after, "nginx cut no silent connection: its read timeout is not in force")
        self.assertGreater(silent.cut_after, READ_TIMEOUT - 1)
        self.assertGreaterEqual(time.monotonic() - idle_from, IDLE_SECONDS)
        typed = time.monotonic()
        self.panes.key("guest", "3")
        self.wait_for("Spieler 2's move on the host", lambda: "hash seq 5 " in read(host_log))
        self.assertLess(time.monotonic() - typed, 2, "the key after the wait was slow to come")
        for name, log in (("host", host_log), ("guest", guest_log)):
            self.assertNotIn("connection lost", read(log), f"{name}: cut during the wait")
            self.assertNotIn("resumed", read(log), name)
        for name in ("host", "guest"):
            self.panes.key(name, "F1")
            self.wait_for(f"{name} ended", lambda: "MODES-END" in self.panes.screen(name))


if __name__ == "__main__":
    unittest.main()
