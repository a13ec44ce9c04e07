"""A private Xvfb server for one test run."""
import os
import subprocess
import tempfile
import time

import picture


class Xvfb:
    def __init__(self, size="1280x1024x24"):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", size, "-nolisten", "tcp"],
                                        pass_fds=(write_end,), stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def env(self, **extra):
        env = dict(os.environ, DISPLAY=self.display)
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
                listed = self.xdotool("search", *words).stdout.split()
                raise AssertionError(f"no shown window {' '.join(words)} with the focus in {seconds} s: "
                                     f"shown {found}, existing {listed}, focus on {self.focus()}")
            time.sleep(0.1)

    def xdotool(self, *args):
        return subprocess.run(["xdotool"] + list(args), env=self.env(), capture_output=True, text=True, timeout=30)

    def focus(self):
        return self.xdotool("getwindowfocus").stdout.strip()

    def keys(self, *names, pause=0.25):
        """Real (XTEST) key events, one after another as a person types them."""
        for name in names:
            subprocess.run(["xdotool", "key", name], env=self.env(), check=True, timeout=30)
            time.sleep(pause)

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
