#!/usr/bin/env python3
"""Figures of the web page in headless Chromium: its size (raw and gzip) and
that of the hosted site beside it, the time from navigation to the intro on
screen, the CPU of the page's processes while a prompt waits after keys (once
the audio output rests), and the time from a key event to the changed picture.
Prints figures; judges nothing.

    web_figures.py PAGE
"""
import gzip
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import browser  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402

PAGE = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/web/flammikorn.html")

# Notes the time of every key event and of every picture drawn on the page.
WATCH = """
window.__keys = []; window.__draws = [];
window.addEventListener('keydown', () => window.__keys.push(performance.now()), true);
const draw = CanvasRenderingContext2D.prototype.drawImage;
CanvasRenderingContext2D.prototype.drawImage = function () {
  if (this.canvas.id === 'screen') window.__draws.push(performance.now());
  return draw.apply(this, arguments);
};
window.__contexts = [];
const RealAudioContext = window.AudioContext;
window.AudioContext = class extends RealAudioContext {
  constructor(...options) { super(...options); window.__contexts.push(this); }
};
"""


def process_cpu_seconds(pids):
    ticks = os.sysconf("SC_CLK_TCK")
    total = 0.0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += (int(fields[11]) + int(fields[12])) / ticks
        except OSError:
            pass
    return total


def chromium_processes(driver, kind=None):
    """The processes of this driver's Chromium (never another's on the same
    machine), or only those of one --type. Chromium's children rewrite their
    command line into one string, so the type is looked for in all of it."""
    parents, command_lines = {}, {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/stat") as f:
                parents[int(pid)] = int(f.read().rsplit(")", 1)[1].split()[1])
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command_lines[int(pid)] = f.read().replace(b"\0", b" ")
        except OSError:
            continue
    ours = {driver.service.process.pid}
    grown = True
    while grown:
        grown = False
        for pid, parent in parents.items():
            if parent in ours and pid not in ours:
                ours.add(pid)
                grown = True
    ours.discard(driver.service.process.pid)
    return [pid for pid in ours if kind is None or f"--type={kind}".encode() in command_lines.get(pid, b"")]


def idle_cpu(driver, seconds=10):
    """CPU of the page's renderer and of all this Chromium's processes over `seconds`."""
    renderers = chromium_processes(driver, "renderer")
    everything = chromium_processes(driver)
    before_page, before_all, start = process_cpu_seconds(renderers), process_cpu_seconds(everything), time.monotonic()
    time.sleep(seconds)
    wall = time.monotonic() - start
    return (f"page {100 * (process_cpu_seconds(renderers) - before_page) / wall:.2f} %, "
            f"all of Chromium {100 * (process_cpu_seconds(everything) - before_all) / wall:.2f} % of one core")


def main():
    with open(PAGE, "rb") as f:
        data = f.read()
    print(f"web: page size: {len(data) / 1024:.1f} KiB raw, {len(gzip.compress(data, 9)) / 1024:.1f} KiB gzip")
    site = os.path.join(os.path.dirname(PAGE), "site")
    if os.path.isdir(site):
        files = [os.path.join(site, name) for name in os.listdir(site)]
        print(f"web: hosted site: {len(files)} files, {sum(os.path.getsize(f) for f in files) / 1024:.1f} KiB")
    driver = browser.chromium()
    try:
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WATCH})
        driver.get("file://" + PAGE)
        first = None
        deadline = time.time() + 30
        while first is None and time.time() < deadline:
            first = driver.execute_script(
                "const m = performance.getEntriesByName('flammikorn-first-frame'); return m.length ? m[0].startTime : null;")
            time.sleep(0.05)
        print(f"web: navigation to the intro on screen: {first:.0f} ms")
        time.sleep(3)  # the browser compiles the game's code once more, optimised, in the background
        print(f"web: CPU while the intro waits, before any key: {idle_cpu(driver)}")
        ActionChains(driver).send_keys("j").perform()
        deadline = time.time() + 10
        while time.time() < deadline and not driver.execute_script(
                "return window.__contexts.length > 0 && window.__contexts[0].state === 'suspended';"):
            time.sleep(0.1)
        time.sleep(3)  # the browser closes the paused audio stream a moment later
        print(f"web: CPU while the menu waits for a key, after keys: {idle_cpu(driver)}")
        ActionChains(driver).send_keys("n").perform()
        time.sleep(0.5)
        latencies = []
        for _ in range(30):
            driver.execute_script("window.__keys = []; window.__draws = [];")
            ActionChains(driver).send_keys(" ").perform()
            time.sleep(0.25)
            keys, draws = driver.execute_script("return [window.__keys, window.__draws];")
            after = [d for d in draws if keys and d >= keys[0]]
            if keys and after:
                latencies.append(after[0] - keys[0])
        if latencies:
            print(f"web: key event to changed picture: median {statistics.median(latencies):.1f} ms, "
                  f"worst {max(latencies):.1f} ms ({len(latencies)} presses)")
    finally:
        driver.quit()


if __name__ == "__main__":
    main()
