"""A private Xvfb server for one test run."""
import os
import subprocess
import sys
import tempfile
import time

import picture


class Xvfb:
    def __init__(self, size="1280x1024x24"):
        # A cookie of its own: a client of someone else's that lands on this display by its
        # number is refused, and so is one of ours on someone else's display.
        cookie = os.urandom(16).hex()
        handle, self.authority = tempfile.mkstemp(prefix="xauthority-")
        os.close(handle)
        self.xauth("add", ":0", "MIT-MAGIC-COOKIE-1", cookie)
        self.log = tempfile.NamedTemporaryFile(prefix="xvfb-", suffix=".log", delete=False)
        read_end, write_end = os.pipe()
        # -noreset: by default the server starts over whenever its last client leaves, and a
        # client connecting meanwhile is refused (SDL opens the display twice at its start).
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-auth", self.authority, "-noreset",
                                         "-screen", "0", size, "-nolisten", "tcp"],
                                        pass_fds=(write_end,), stdout=self.log, stderr=self.log)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            self.process.wait()
            raise RuntimeError(f"Xvfb did not start: {self.problems()}")
        self.display = ":" + number
        self.xauth("add", self.display, "MIT-MAGIC-COOKIE-1", cookie)

    def xauth(self, *args):
        subprocess.run(["xauth", "-q", "-f", self.authority] + list(args), check=True, capture_output=True, timeout=30)

    def problems(self):
        """What is known of the server's health, for a failure's message."""
        state = "running" if self.process.poll() is None else f"ended with {self.process.returncode}"
        with open(self.log.name, errors="replace") as f:
            said = f.read().strip().splitlines()[-5:]
        return f"Xvfb {getattr(self, 'display', '')} {state}; it said: {said}"

    def env(self, **extra):
        env = dict(os.environ, DISPLAY=self.display, XAUTHORITY=self.authority)
        env.update(extra)
        return env

    def window(self, name=None, search=None, seconds=60):
        """The shown window titled `name` (or found by the xdotool `search` words), once
        there and holding the keyboard's focus. A window being mapped, or one a window
        manager is still placing, can refuse the focus for a moment: asked again until it has it."""
        words = search or ["--name", f"^{name}$"]
        deadline = time.monotonic() + seconds
        while True:
            found = self.xdotool("search", "--onlyvisible", *words).stdout.split()
            if found:
                self.xdotool("windowfocus", found[0])
                focus = self.xdotool("getwindowfocus").stdout.strip()
                if focus in found:
                    return found[0]
            if time.monotonic() > deadline:
                listed = self.xdotool("search", *words)
                focus = self.xdotool("getwindowfocus")
                raise AssertionError(f"no shown window {' '.join(words)} with the focus in {seconds} s: "
                                     f"shown {found}, existing {listed.stdout.split()}, focus on {focus.stdout.strip()} "
                                     f"{(listed.stderr + focus.stderr).strip()}; {self.problems()}")
            time.sleep(0.1)

    def xdotool(self, *args):
        return subprocess.run(["xdotool"] + list(args), env=self.env(), capture_output=True, text=True, timeout=30)

    def keys(self, *names, pause=0.25):
        """Real (XTEST) key events, one after another as a person types them."""
        for name in names:
            subprocess.run(["xdotool", "key", name], env=self.env(), check=True, timeout=30)
            time.sleep(pause)

    def key_pressed_earlier(self, window, name, seconds):
        """A key sent to `window` whose events say it was pressed `seconds` before they are sent."""
        stamp_ms = int((time.monotonic() - seconds) * 1000)
        subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__), "x_sent_key.py"), window, name,
                        str(stamp_ms)], env=self.env(), check=True, timeout=30)

    def shot(self, window, path):
        """What `window` (an id, or "root") shows, read from PATH.xwd and kept as PATH.png."""
        target = ["-root"] if window == "root" else ["-id", window]
        with open(path + ".xwd", "wb") as f:
            subprocess.run(["xwd", "-silent"] + target, env=self.env(), stdout=f, check=True, timeout=30)
        shown = picture.read_xwd(path + ".xwd")
        shown.write_png(path + ".png")
        return shown

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()
