"""Headless Chromium driven through chromedriver (Debian's chromium,
chromium-driver and python3-selenium), with real key and touch events, and a
static web server for the pages it opens."""
import os
import shutil
import time

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service

from devtools_socket import DevToolsSocket
from static_host import StaticHost


# Injected before the page's own scripts: keeps every buffer the page starts
# and every AudioContext it makes.
RECORD_AUDIO = """
window.__buffers = [];
window.__contexts = [];
const start = AudioBufferSourceNode.prototype.start;
AudioBufferSourceNode.prototype.start = function (when) {
  window.__buffers.push({when: when, rate: this.buffer.sampleRate, samples: Array.from(this.buffer.getChannelData(0))});
  return start.apply(this, arguments);
};
const RealAudioContext = window.AudioContext;
window.AudioContext = class extends RealAudioContext {
  constructor(...options) {
    super(...options);
    window.__contexts.push(this);
  }
};
"""


# The static web server for the pages the tests open: the shared host, files as they are.
Server = StaticHost


def chromium(width=1280, height=960, scale=1, mobile=False):
    options = Options()
    options.binary_location = os.environ.get("CHROMIUM", shutil.which("chromium") or "/usr/bin/chromium")
    for arg in ("--headless=new", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--autoplay-policy=no-user-gesture-required",
                "--allow-file-access-from-files"):
        options.add_argument(arg)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium will not start as root with its sandbox
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver") or "/usr/bin/chromedriver"), options=options)
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": scale, "mobile": mobile})
    if mobile:
        driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
    # The page as in a window that has the focus: headless windows of several
    # browsers on one machine otherwise take it from each other.
    driver.execute_cdp_cmd("Emulation.setFocusEmulationEnabled", {"enabled": True})
    return driver


def wait_for(what, check, seconds=20):
    """What `check` gives once it gives something, asked again and again until `seconds` are over."""
    end = time.monotonic() + seconds
    while True:
        result = check()
        if result:
            return result
        if time.monotonic() > end:
            raise AssertionError(f"{what} never came")
        time.sleep(0.05)


def tap(driver, x, y, at=None):
    """One tap of a finger at (x, y) CSS px, as the browser's input pipeline gets it from a touch screen;
    `at`: the time (seconds since the epoch) its events carry, instead of the time they arrive."""
    for kind, points, later in (("touchStart", [{"x": x, "y": y}], 0), ("touchEnd", [], 0.05)):
        event = {"type": kind, "touchPoints": points}
        if at is not None:
            event["timestamp"] = at + later
        driver.execute_cdp_cmd("Input.dispatchTouchEvent", event)


def double_tap(driver, x, y):
    """Two taps a tenth of a second apart by their events' times, however slowly the commands get through."""
    at = time.time()
    tap(driver, x, y, at)
    tap(driver, x, y, at + 0.1)


def devtools(driver):
    """The DevTools socket of the driver's present page (one a page, kept until the driver quits)."""
    target = driver.execute_cdp_cmd("Target.getTargetInfo", {})["targetInfo"]["targetId"]
    sockets = driver.__dict__.setdefault("devtools_sockets", {})
    if target not in sockets:
        sockets[target] = DevToolsSocket(driver.capabilities["goog:chromeOptions"]["debuggerAddress"], target)
    return sockets[target]


def key(driver, key, code, text="", modifiers=0, key_code=0):
    """One key press as the browser's input pipeline gets it from a keyboard (DevTools input): the
    press and the release sent together, since a release that came half a second late would be a
    held key's, and repeat it."""
    keys(driver, (key, code, text, modifiers, key_code))


def keys(driver, *presses):
    """Key presses (key, code, text, modifiers, key code) sent together, one after another."""
    events = []
    for key, code, text, modifiers, key_code in presses:
        down = {"type": "keyDown" if text else "rawKeyDown", "key": key, "code": code, "modifiers": modifiers,
                "windowsVirtualKeyCode": key_code}
        if text:
            down.update(text=text, unmodifiedText=text)
        up = {"type": "keyUp", "key": key, "code": code, "modifiers": modifiers, "windowsVirtualKeyCode": key_code}
        events += [("Input.dispatchKeyEvent", down), ("Input.dispatchKeyEvent", up)]
    devtools(driver).together(*events)
