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
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import browser  # noqa: E402
import static_host  # noqa: E402

import figures  # noqa: E402


SECTION = "web page, first picture over http"
PHONE = {"latency": 150, "downloadThroughput": 1_600_000 / 8, "uploadThroughput": 750_000 / 8, "cpu": 4,
         "width": 412, "height": 915, "scale": 2.625}

# Notes the first frame whose canvas shows anything but black, looking at
# every frame: the frame's time, not the end of reading the canvas back. The
# canvas is looked at through a copy a quarter its size, scaled on the GPU,
# since reading a phone-sized canvas back at every frame took the page's own
# time on a slowed CPU; a game pixel is about two of the canvas's, so every
# picture shows in the copy. The page's canvas itself is never asked for a
# context, which would fix its attributes.
WATCH = """
window.__first_picture = null;
(function look(frame) {
  const canvas = document.getElementById('screen');
  if (frame !== undefined && canvas && canvas.width > 0 && canvas.height > 0) {
    const copy = look.copy || (look.copy = document.createElement('canvas'));
    copy.width = Math.ceil(canvas.width / 4);
    copy.height = Math.ceil(canvas.height / 4);
    const context = copy.getContext('2d');
    context.imageSmoothingEnabled = false;
    context.drawImage(canvas, 0, 0, copy.width, copy.height);
    const data = context.getImageData(0, 0, copy.width, copy.height).data;
    for (let i = 0; i < data.length; i += 4) {
      if (data[i] || data[i + 1] || data[i + 2]) { window.__first_picture = frame; return; }
    }
  }
  requestAnimationFrame(look);
})();
"""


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
    if not getattr(driver, "watching_first_picture", False):  # once a driver: each copy would read every frame
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WATCH})
        driver.watching_first_picture = True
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
            if encoding == "br" and static_host.brotli is None:
                figures.add(SECTION, "brotli", "flammikorn page", text="failed (no python3-brotli)")
                continue
            server = static_host.StaticHost(folder, {"Cache-Control": "no-store"}, compress=encoding)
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
