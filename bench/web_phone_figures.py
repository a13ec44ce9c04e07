#!/usr/bin/env python3
"""Figures of the hosted site on a phone link: the bytes of each of its files
plain, gzip and brotli (the copies beside them), and the time from navigation
to the first picture in headless Chromium over an emulated phone link
(150 ms latency, 1.6 Mbit/s down, 750 kbit/s up, the CPU 4 times slower),
served precompressed as a static host does, to the first non-black pixels on
the canvas, median of 5 first visits; then from the installed worker's cache
at 4x CPU. Prints figures; judges nothing.

    web_phone_figures.py SITE
"""
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import browser  # noqa: E402
from static_host import StaticHost  # noqa: E402

import page_first_picture  # noqa: E402

SITE = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/web/site")
LINK = {"offline": False, "latency": 150, "downloadThroughput": 1.6e6 / 8, "uploadThroughput": 750e3 / 8}
CPU_SLOWDOWN = 4
RUNS = 5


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
    host = StaticHost(SITE, compress="precompressed")
    url = host.url
    try:
        times = []
        for _ in range(RUNS):
            driver = phone()
            try:  # a first visit: the harness navigates once, on a browser of its own
                times.append(page_first_picture.first_picture_ms(driver, url))
            finally:
                driver.quit()
        served = ", ".join(sorted(host.encodings)) or "uncompressed"
        print(f"web site: navigation to the first picture on a phone link (150 ms, 1.6 Mbit/s, CPU x{CPU_SLOWDOWN}), "
              f"served {served}: median {statistics.median(times):.0f} ms of {RUNS} ({', '.join(f'{t:.0f}' for t in times)})")
        driver = phone(link=False)
        try:
            driver.get(url)
            page_first_picture.first_picture_ms(driver, url)
            driver.execute_async_script("navigator.serviceWorker.ready.then(() => arguments[0](true));")
            kept = []
            for _ in range(RUNS):
                driver.get(url)
                kept.append(page_first_picture.first_picture_ms(driver, url))
            print(f"web site: navigation to the first picture from the installed worker's cache (CPU x{CPU_SLOWDOWN}): "
                  f"median {statistics.median(kept):.0f} ms of {RUNS}")
        finally:
            driver.quit()
    finally:
        host.close()


if __name__ == "__main__":
    main()
