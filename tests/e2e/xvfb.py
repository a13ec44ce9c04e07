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

    def window(self, name):
        """The shown window titled `name`, once there, with the keyboard's focus."""
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", f"^{name}$"], env=self.env(),
                               capture_output=True, text=True, timeout=30)
        window = found.stdout.split()[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=self.env(), check=True, timeout=30)
        return window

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
        self.process.wait(timeout=10)
