"""Key to picture in network play: two `flammikorn --terminal` in two tmux
panes, in real time, through a flammikorn-relay on loopback. In the preset
box the host presses Space again and again; each time the figure is the time
from sending the key to the first byte each pane's game writes (read from the
panes' output streams through tmux pipe-pane). The host's own pane is the
local figure; the guest's is the one the network adds to. Adds figures;
judges nothing."""
import os
import select
import shutil
import subprocess
import tempfile
import time

import figures
from relay import Relay, read

PRESSES = 20
QUIET = 0.3  # seconds without output: the picture is done


class Panes:
    """A tmux server of its own with one session per player."""

    def __init__(self, folder):
        self.socket = os.path.join(folder, "tmux.sock")
        self.fds = []
        self.env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8",
                        SDL_AUDIODRIVER="dummy")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, *args], capture_output=True, text=True,
                              timeout=30, env=self.env)

    def start(self, name, command):
        self.tmux("new-session", "-d", "-x", "80", "-y", "25", "-s", name, command)

    def screen(self, name):
        return self.tmux("capture-pane", "-p", "-t", name).stdout

    def wait_for(self, text, names=("host", "guest"), seconds=30):
        deadline = time.monotonic() + seconds
        while not all(text in self.screen(name) for name in names):
            if time.monotonic() > deadline:
                raise RuntimeError(f"the panes never showed {text!r}:\n"
                                   + "\n".join(self.screen(name) for name in names))
            time.sleep(0.05)

    def stream(self, name, folder):
        """The pane's output from now on, as a file descriptor to read without blocking."""
        fifo = os.path.join(folder, name + ".out")
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        # A writer of our own held open, so that the reader never sees an end.
        self.fds += [reader, os.open(fifo, os.O_WRONLY)]
        self.tmux("pipe-pane", "-O", "-t", name, f"exec cat > {fifo}")
        return reader

    def close(self):
        self.tmux("kill-server")
        for fd in self.fds:
            os.close(fd)


def outputs(streams, deadline):
    """For each stream, the times of its first and its last bytes until QUIET
    seconds pass without any (None, None for one that had none by the deadline)."""
    first, last = [None] * len(streams), [None] * len(streams)
    while True:
        now = time.perf_counter()
        wait = QUIET if None not in first else min(QUIET, deadline - now)
        ready, _, _ = select.select(streams, [], [], max(wait, 0))
        if not ready and (None not in first or time.perf_counter() >= deadline):
            return list(zip(first, last))
        now = time.perf_counter()
        for fd in ready:
            os.read(fd, 65536)
            i = streams.index(fd)
            first[i] = first[i] or now
            last[i] = now


def key_to_picture(game, relay_binary, link_p50=None):
    folder = tempfile.mkdtemp(prefix="bench-net-terminal-")
    relay = Relay(relay_binary)
    panes = Panes(folder)
    try:
        code_file = os.path.join(folder, "code")
        game_command = f"exec {game} --terminal --mute --relay {relay.url}"
        panes.start("host", f"{game_command} --host --code-file {code_file} 2>{folder}/host.err")
        deadline = time.monotonic() + 30
        while not read(code_file).endswith("\n"):
            if time.monotonic() > deadline:
                raise RuntimeError("the host made no room: " + read(os.path.join(folder, "host.err")))
            time.sleep(0.05)
        panes.start("guest", f"{game_command} --join {read(code_file).strip()} 2>{folder}/guest.err")
        panes.wait_for("F L A M M I K O R N")
        panes.tmux("send-keys", "-t", "host", "n")  # two people
        panes.wait_for("<Q>uit")
        panes.tmux("send-keys", "-t", "host", "n")  # a normal game: the preset box
        panes.wait_for("3  aus  23")
        streams = [panes.stream("host", folder), panes.stream("guest", folder)]
        outputs(streams, time.perf_counter() + QUIET)  # what is still being drawn
        local, remote, local_done, remote_done, send = [], [], [], [], []
        for _ in range(PRESSES):
            sent = time.perf_counter()
            panes.tmux("send-keys", "-t", "host", "Space")
            send.append(time.perf_counter() - sent)
            (host, host_done), (guest, guest_done) = outputs(streams, sent + 10)
            if host is None or guest is None:
                raise RuntimeError("a pane did not change after Space:\n"
                                   + panes.screen("host") + "\n" + panes.screen("guest"))
            local.append(host - sent)
            remote.append(guest - sent)
            local_done.append(host_done - sent)
            remote_done.append(guest_done - sent)
    finally:
        panes.close()
        relay.close()
        shutil.rmtree(folder, True)
    section = "network, two terminal games in tmux through the relay on loopback"
    figures.add(section, "tmux send-keys itself", "tmux", [1000 * t for t in send])
    for whose, begun, done in (("the host's own", local, local_done), ("the other player's", remote, remote_done)):
        figures.add(section, f"Space to {whose} changed picture", "flammikorn --terminal", [1000 * t for t in begun])
        figures.add(section, f"Space to {whose} picture's last byte", "flammikorn --terminal",
                    [1000 * t for t in done])
    if link_p50 is not None:
        figures.add(section, "the link's round trip (relay key to echo, p50)", "flammikorn-relay", 1000 * link_p50)
