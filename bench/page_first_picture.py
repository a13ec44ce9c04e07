#!/usr/bin/env python3
"""The web page's first picture as a player gets it: served over http from a
local server that compresses with gzip or brotli, as the browser asks, and
loaded in headless Chromium with and without its phone emulation (150 ms
latency, 1.6 Mbit/s, the CPU 4x slower, a phone's screen and touch). The
figure is the time from the start of the navigation to the first non-black
pixels on the game's canvas, read by the page itself at every frame. Runs of
the ways are interleaved. Adds figures; judges nothing.

    page_first_picture.py PAGE

first_picture_ms() is the harness for one navigation; the page's own
benchmarks may call it with ways of their own.
"""
import functools
import gzip
import http.server
import os
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import browser  # noqa: E402

import figures  # noqa: E402

try:
    import brotli
except ImportError:  # the figure says so
    brotli = None

SECTION = "web page, first picture over http"
PHONE = {"latency": 150, "downloadThroughput": 1_600_000 / 8, "uploadThroughput": 750_000 / 8, "cpu": 4,
         "width": 412, "height": 915, "scale": 2.625}

# Notes when the canvas first shows anything but black, looking at every frame.
WATCH = """
window.__first_picture = null;
(function look() {
  const canvas = document.getElementById('screen');
  if (canvas && canvas.width > 0 && canvas.height > 0) {
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    for (let i = 0; i < data.length; i += 4) {
      if (data[i] || data[i + 1] || data[i + 2]) { window.__first_picture = performance.now(); return; }
    }
  }
  requestAnimationFrame(look);
})();
"""


class CompressingServer:
    """A static server on 127.0.0.1, on a free port, for one folder, that
    sends each file compressed as `encoding` ("br", "gzip" or "identity")
    when the browser accepts it. The compressed files are made once."""

    def __init__(self, folder, encoding):
        compressed = {}

        class Handler(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                path = self.translate_path(self.path.split("?")[0])
                accepted = self.headers.get("Accept-Encoding", "")
                if encoding == "identity" or encoding not in accepted or not os.path.isfile(path):
                    return super().do_GET()
                if (path, encoding) not in compressed:
                    with open(path, "rb") as f:
                        data = f.read()
                    compressed[path, encoding] = brotli.compress(data) if encoding == "br" else gzip.compress(data, 9)
                body = compressed[path, encoding]
                self.send_response(200)
                self.send_header("Content-Type", self.guess_type(path))
                self.send_header("Content-Encoding", encoding)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=folder))
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/"

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def emulate_phone(driver, on):
    driver.execute_cdp_cmd("Network.enable", {})
    driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
    driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
        "offline": False, "latency": PHONE["latency"] if on else 0,
        "downloadThroughput": PHONE["downloadThroughput"] if on else -1,
        "uploadThroughput": PHONE["uploadThroughput"] if on else -1})
    driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": PHONE["cpu"] if on else 1})


def first_picture_ms(driver, url, seconds=60):
    """One navigation to `url`: ms from its start to the first non-black pixels on the canvas."""
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WATCH})
    driver.get("about:blank")
    driver.get(url)
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        shown = driver.execute_script("return window.__first_picture;")
        if shown is not None:
            return float(shown)  # performance.now() counts from the navigation's start
        time.sleep(0.02)
    raise figures.Failed(f"failed (no picture in {seconds} s)")


def page_first_picture_figures(page, runs=figures.RUNS):
    folder, name = os.path.split(os.path.abspath(page))
    ways = {}
    servers = []
    drivers = {"desktop": browser.chromium(), "phone": browser.chromium(PHONE["width"], PHONE["height"],
                                                                        PHONE["scale"], mobile=True)}
    try:
        emulate_phone(drivers["desktop"], False)
        emulate_phone(drivers["phone"], True)
        for encoding in ("gzip", "br"):
            if encoding == "br" and brotli is None:
                figures.add(SECTION, "brotli", "flammikorn page", text="failed (no python3-brotli)")
                continue
            server = CompressingServer(folder, encoding)
            servers.append(server)
            for device, driver in drivers.items():
                ways[f"{encoding}, {device}"] = functools.partial(first_picture_ms, driver, server.url + name)
        samples = figures.interleaved(ways, runs)
        for way, values in samples.items():
            figures.add(SECTION, f"navigation to the first picture ({way})", "flammikorn page", values)
    finally:
        for driver in drivers.values():
            driver.quit()
        for server in servers:
            server.close()


if __name__ == "__main__":
    page_first_picture_figures(sys.argv[1] if len(sys.argv) > 1 else "build/web/flammikorn.html")
    figures.save("page_first_picture")
