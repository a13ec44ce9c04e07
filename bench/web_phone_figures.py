#!/usr/bin/env python3
"""Figures of the hosted site on a phone link: the bytes of each of its files
plain, gzip and brotli (the copies beside them), and the time from navigation
to the first picture in headless Chromium over an emulated phone link
(150 ms latency, 1.6 Mbit/s down, 750 kbit/s up, the CPU 4 times slower),
served precompressed as a static host does, to the first non-black pixels on
the canvas: first visits, each in a browser of its own, interleaved with
starts from the installed worker's cache at 4x CPU. Adds figures; judges
nothing.

    web_phone_figures.py SITE
"""
import functools
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import browser  # noqa: E402
from static_host import StaticHost  # noqa: E402

import figures  # noqa: E402
import page_first_picture  # noqa: E402

SECTION = "web site on a phone"
SITE = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/web/site")
LINK = {"offline": False, "latency": 150, "downloadThroughput": 1.6e6 / 8, "uploadThroughput": 750e3 / 8}
CPU_SLOWDOWN = 4


def phone(link=True):
    driver = browser.chromium(390, 844, scale=3, mobile=True)
    driver.execute_cdp_cmd("Network.enable", {})
    if link:
        driver.execute_cdp_cmd("Network.emulateNetworkConditions", LINK)
    driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": CPU_SLOWDOWN})
    return driver


def first_visit(url):
    driver = phone()
    try:  # a browser of its own: nothing cached, no worker
        return page_first_picture.first_picture_ms(driver, url)
    finally:
        driver.quit()


def main():
    for name in sorted(n for n in os.listdir(SITE) if not n.endswith((".br", ".gz"))):
        path = os.path.join(SITE, name)
        sizes = [os.path.getsize(path)] + [os.path.getsize(path + s) if os.path.exists(path + s) else None
                                           for s in (".gz", ".br")]
        figures.add(SECTION, f"{name}: bytes plain / gzip / brotli", "flammikorn site",
                    text=" / ".join("-" if size is None else f"{size:,}" for size in sizes))
    host = StaticHost(SITE, compress="precompressed")
    installed = phone(link=False)
    try:
        page_first_picture.first_picture_ms(installed, host.url)
        installed.execute_async_script("navigator.serviceWorker.ready.then(() => arguments[0](true));")
        samples = figures.interleaved({
            "first visit": functools.partial(first_visit, host.url),
            "installed": functools.partial(page_first_picture.first_picture_ms, installed, host.url),
        })
        served = ", ".join(sorted(host.encodings)) or "uncompressed"
        figures.add(SECTION, f"navigation to the first picture, first visit on a phone link (150 ms, 1.6 Mbit/s, "
                    f"CPU x{CPU_SLOWDOWN}), served {served}", "flammikorn site", samples["first visit"])
        figures.add(SECTION, f"navigation to the first picture from the installed worker's cache (CPU x{CPU_SLOWDOWN})",
                    "flammikorn site", samples["installed"])
    finally:
        installed.quit()
        host.close()


if __name__ == "__main__":
    main()
    figures.save("web_phone")
