#!/usr/bin/env python3
"""Figures of the hosted site on a phone link: the bytes of each of its files
plain, gzip and brotli (the copies beside them), and the time from navigation
to the first picture in headless Chromium over an emulated phone link
(150 ms latency, 1.6 Mbit/s down, 750 kbit/s up, the CPU 4 times slower),
served precompressed as a static host does, median of 5 first visits; then
from the installed worker's cache at 4x CPU. Prints figures; judges nothing.

    web_phone_figures.py SITE
"""
import functools
import http.server
import os
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import browser  # noqa: E402

SITE = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/web/site")
LINK = {"offline": False, "latency": 150, "downloadThroughput": 1.6e6 / 8, "uploadThroughput": 750e3 / 8}
CPU_SLOWDOWN = 4
RUNS = 5
TYPES = {".html": "text/html", ".js": "text/javascript", ".json": "application/json", ".wasm": "application/wasm"}


class PrecompressedHandler(http.server.SimpleHTTPRequestHandler):
    """Sends FILE.br or FILE.gz where the browser takes it and the copy is there."""
    encodings = []

    def log_message(self, *args):
        pass

    def do_GET(self):
        path = self.translate_path(self.path.split("?")[0])
        if os.path.isdir(path):
            path = os.path.join(path, "index.html")
        accepted = self.headers.get("Accept-Encoding", "")
        for encoding, suffix in (("br", ".br"), ("gzip", ".gz")):
            if encoding in accepted and os.path.exists(path + suffix):
                with open(path + suffix, "rb") as f:
                    data = f.read()
                self.encodings.append(encoding)
                self.send_response(200)
                self.send_header("Content-Type", TYPES.get(os.path.splitext(path)[1], "application/octet-stream"))
                self.send_header("Content-Encoding", encoding)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)
                return
        super().do_GET()


def first_picture(driver):
    deadline = time.time() + 60
    while time.time() < deadline:
        first = driver.execute_script(
            "const m = performance.getEntriesByName('flammikorn-first-frame'); return m.length ? m[0].startTime : null;")
        if first is not None:
            return first
        time.sleep(0.05)
    raise SystemExit("web_phone_figures: the page drew no picture")


def phone(link=True):
    driver = browser.chromium(390, 844, scale=3, mobile=True)
    driver.execute_cdp_cmd("Network.enable", {})
    if link:
        driver.execute_cdp_cmd("Network.emulateNetworkConditions", LINK)
    driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": CPU_SLOWDOWN})
    return driver


def main():
    names = sorted(n for n in os.listdir(SITE) if not n.endswith((".br", ".gz")))
    for name in names:
        path = os.path.join(SITE, name)
        sizes = [os.path.getsize(path)] + [os.path.getsize(path + s) if os.path.exists(path + s) else None
                                           for s in (".gz", ".br")]
        print(f"web site: {name}: {sizes[0]} bytes" +
              ("" if sizes[1] is None else f", {sizes[1]} gzip, {sizes[2]} brotli"))
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(PrecompressedHandler, directory=SITE))
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{httpd.server_address[1]}/"
    try:
        times = []
        for _ in range(RUNS):
            driver = phone()
            try:
                driver.get(url)
                times.append(first_picture(driver))
            finally:
                driver.quit()
        served = ", ".join(sorted(set(PrecompressedHandler.encodings))) or "uncompressed"
        print(f"web site: navigation to the first picture on a phone link (150 ms, 1.6 Mbit/s, CPU x{CPU_SLOWDOWN}), "
              f"served {served}: median {statistics.median(times):.0f} ms of {RUNS} ({', '.join(f'{t:.0f}' for t in times)})")
        driver = phone(link=False)
        try:
            driver.get(url)
            first_picture(driver)
            driver.execute_async_script("navigator.serviceWorker.ready.then(() => arguments[0](true));")
            kept = []
            for _ in range(RUNS):
                driver.get(url)
                kept.append(first_picture(driver))
            print(f"web site: navigation to the first picture from the installed worker's cache (CPU x{CPU_SLOWDOWN}): "
                  f"median {statistics.median(kept):.0f} ms of {RUNS}")
        finally:
            driver.quit()
    finally:
        httpd.shutdown()
        httpd.server_close()


if __name__ == "__main__":
    main()
