"""A terminal at the end of a slow link, for one game on a pty: its reader
takes a given number of bytes a second, and it answers the primary device
attributes question as a sixel terminal does, after a given latency. The
window size (with pixels) is set as xterm sets it."""
import bisect
import fcntl
import os
import pty
import re
import select
import signal
import struct
import termios
import threading
import time

SIXEL_IMAGE = re.compile(rb"\x1bP[0-9;]*q")


class SlowTerminal:
    def __init__(self, game, bytes_per_second, latency=0.0, columns=100, rows=40, cell=(8, 16)):
        self.rate, self.latency = bytes_per_second, latency
        pid, fd = pty.fork()
        if pid == 0:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, columns * cell[0], rows * cell[1]))
            os.environ.update(TERM="xterm-256color", LC_ALL="C.UTF-8", SDL_AUDIODRIVER="dummy")
            os.execv(game, [game, "--terminal"])
        self.pid, self.fd = pid, fd
        self.output = bytearray()
        self.arrivals = []  # (bytes received by then, when)
        self.last_byte = time.time()
        self.lock = threading.Lock()
        self.answers = []  # (when, bytes)
        self.stopping = False
        self.thread = threading.Thread(target=self.pump, daemon=True)
        self.thread.start()

    def pump(self):
        scanned = 0
        step = 0.05
        while not self.stopping:
            now = time.time()
            with self.lock:
                due = [a for a in self.answers if a[0] <= now]
                self.answers = [a for a in self.answers if a[0] > now]
            try:
                for _, answer in due:
                    os.write(self.fd, answer)
                if not select.select([self.fd], [], [], step)[0]:
                    continue
                data = os.read(self.fd, max(1, int(self.rate * step)))
            except OSError:
                return  # the game has ended
            with self.lock:
                self.output += data
                self.last_byte = time.time()
                self.arrivals.append((len(self.output), self.last_byte))
                while (question := self.output.find(b"\x1b[c", scanned)) >= 0:
                    self.answers.append((time.time() + self.latency, b"\x1b[?62;4;22c"))
                    scanned = question + 3
                scanned = max(scanned, len(self.output) - 2)
            time.sleep(step)

    def type(self, key):
        os.write(self.fd, key)

    def settled(self, since, quiet=1.5, limit=120):
        """When the last byte came once nothing more has come for `quiet` seconds after `since`."""
        deadline = time.time() + limit
        while time.time() < deadline:
            with self.lock:
                last = self.last_byte
            if time.time() - max(last, since) > quiet:
                return last
            time.sleep(0.05)
        raise AssertionError(f"the game never stopped writing within {limit} s")

    def arrived(self, offset):
        """When the byte at `offset` of the output came."""
        with self.lock:
            ends = [end for end, _ in self.arrivals]
            return self.arrivals[bisect.bisect_right(ends, offset)][1]

    def received(self, start=0):
        with self.lock:
            return bytes(self.output[start:])

    def wait_for_exit(self, seconds):
        deadline = time.time() + seconds
        while time.time() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.pid = None
                return os.waitstatus_to_exitcode(status)
            time.sleep(0.02)
        return None

    def close(self):
        if self.pid:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        self.stopping = True
        self.thread.join()
        os.close(self.fd)
