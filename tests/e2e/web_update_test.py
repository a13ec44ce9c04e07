#!/usr/bin/env python3
"""End-to-end test of the hosted site's updates: the site installed from one
build, then a new build put on the host, then another, on three kinds of
host (Last-Modified only, as nginx and Apache send by default; max-age=600,
as GitHub Pages does; no-cache). After each new build the first start plays
the build it has and fetches the new one past the browser's HTTP cache, the
second plays the new build and says so once. The first visit fetches each
file once."""
import os
import re
import sys
import tempfile
import time
import unittest

import browser
from browser import wait_for
import leftovers
from static_host import StaticHost

PAGE = os.path.abspath(sys.argv.pop(1))
leftovers.begin("web-update")
SITE = os.path.join(os.path.dirname(PAGE), "site")
if not os.path.isdir(SITE):
    sys.exit(f"web_update_test: {SITE} is missing; make web builds it")

HOSTS = {
    "Last-Modified only": {},
    "max-age=600": {"Cache-Control": "max-age=600"},
    "no-cache": {"Cache-Control": "no-cache"},
}
DAY = 24 * 3600


def build_named(folder, name, days_old):
    """The site as built, renamed `name` (the page's build and the worker's
    cache), put into `folder` with files last modified `days_old` ago."""
    for entry in os.listdir(SITE):
        if entry.endswith((".br", ".gz")):
            continue
        with open(os.path.join(SITE, entry), "rb") as f:
            data = f.read()
        if entry.endswith(".html"):
            data = re.sub(rb'(<meta name="flammikorn-build" content=")[0-9a-f]+', rb"\g<1>" + name.encode(), data)
        if entry == "sw.js":
            data = re.sub(rb"'flammikorn-[0-9a-f]+'", b"'flammikorn-" + name.encode() + b"'", data)
        path = os.path.join(folder, entry)
        with open(path, "wb") as f:
            f.write(data)
        when = time.time() - days_old * DAY
        os.utime(path, (when, when))


class UpdateTest(unittest.TestCase):
    def playing(self, driver):
        return driver.execute_script(
            "const m = document.querySelector('meta[name=\"flammikorn-build\"]'); return m && m.content;")

    def kept(self, driver):
        return driver.execute_async_script("caches.keys().then(arguments[0], () => arguments[0](null));")

    def start(self, driver, url, build):
        driver.get(url)
        wait_for(f"build {build} playing", lambda: self.playing(driver) == build)
        wait_for("the game started", lambda: driver.execute_script("return FlammikornPage.ready;"))

    def test_new_builds_arrive_on_the_second_start(self):
        for kind, headers in HOSTS.items():
            with self.subTest(kind), tempfile.TemporaryDirectory() as folder:
                build_named(folder, "a0", 30)
                host = StaticHost(folder, headers)
                driver = browser.chromium()
                try:
                    self.start(driver, host.url, "a0")
                    wait_for("the site kept", lambda: self.kept(driver) == ["flammikorn-a0"])
                    wait_for("the worker in charge", lambda: driver.execute_async_script(
                        "navigator.serviceWorker.ready.then(() => arguments[0](true));"))
                    twice = {path: n for path, n in host.sent.items() if n > 1}
                    self.assertEqual(twice, {}, "a first visit fetches each file once")
                    self.assertNotIn("/index.html", host.sent, "the page is fetched under one name")
                    for build, days_old in (("b1", 20), ("c2", 10)):
                        build_named(folder, build, days_old)
                        previous = self.playing(driver)
                        self.start(driver, host.url, previous)
                        wait_for(f"build {build} kept", lambda: self.kept(driver) == ["flammikorn-" + build])
                        self.start(driver, host.url, build)
                        wait_for("the news", lambda: "Neue Version geladen" in driver.execute_script(
                            "return document.getElementById('status').textContent;"))
                    # Said once: the next start is quiet.
                    self.start(driver, host.url, "c2")
                    self.assertNotIn("Neue Version", driver.execute_script(
                        "return document.getElementById('status').textContent;"))
                    # The page's other name is the same page, from the worker.
                    self.start(driver, host.url + "flammikorn.html", "c2")
                finally:
                    driver.quit()
                    host.close()


if __name__ == "__main__":
    unittest.main()
