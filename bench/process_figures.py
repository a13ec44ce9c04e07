#!/usr/bin/env python3
"""Whole-process figures of the two real-time devices: time from start to the
intro on screen, the CPU used while a prompt waits, and (SDL) the time from a
key event to the frame that shows it. Prints figures; judges nothing.

    process_figures.py BUILD_DIR
"""
import glob
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from xvfb import Xvfb  # noqa: E402

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build/release"
GAME = os.path.join(BUILD, "app", "flammikorn")
PROBE = os.path.join(BUILD, "bench", "x_probe")


def cpu_seconds(pid):
    """CPU time of all the process's threads, from the scheduler's nanosecond counters."""
    total = 0
    for path in glob.glob(f"/proc/{pid}/task/*/schedstat"):
        try:
            with open(path) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total / 1e9


def wake_ups(pid):
    """Context switches of all the process's threads: each is a thread waking or being woken."""
    total = 0
    for path in glob.glob(f"/proc/{pid}/task/*/status"):
        try:
            with open(path) as f:
                total += sum(int(line.split()[1]) for line in f if "ctxt_switches" in line)
        except OSError:
            pass
    return total


def idle_figures(pid, seconds=10.0):
    """CPU share of one core and wake-ups a second while the process waits."""
    cpu, wakes, start = cpu_seconds(pid), wake_ups(pid), time.monotonic()
    time.sleep(seconds)
    took = time.monotonic() - start
    return f"{100.0 * (cpu_seconds(pid) - cpu) / took:.2f} % of one core, {(wake_ups(pid) - wakes) / took:.1f} wake-ups a second"


def sdl_figures():
    x = Xvfb()
    try:
        env = x.env(SDL_AUDIODRIVER="dummy")
        out = subprocess.run([PROBE, "startup", "Flammikorn", GAME, "--window"], env=env, capture_output=True, text=True)
        print("sdl:", out.stdout.strip() or out.stderr.strip())
        game = subprocess.Popen([GAME, "--window"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        x.window("Flammikorn")
        subprocess.run(["xdotool", "key", "j"], env=env, check=True)
        time.sleep(2)
        print(f"sdl: CPU while the menu waits for a key: {idle_figures(game.pid)}")
        subprocess.run(["xdotool", "key", "n"], env=env, check=True)
        time.sleep(0.5)
        out = subprocess.run([PROBE, "latency", "Flammikorn", "space", "30"], env=env, capture_output=True, text=True)
        print("sdl:", out.stdout.strip() or out.stderr.strip())
        game.terminate()
        game.wait(timeout=20)
    finally:
        x.close()


def terminal_figures():
    sock = os.path.join(tempfile.mkdtemp(prefix="bench-tmux-"), "s")
    env = dict(os.environ, TERM="xterm-256color", LC_ALL="C.UTF-8", SDL_AUDIODRIVER="dummy")

    def tmux(*args):
        return subprocess.run(["tmux", "-S", sock] + list(args), capture_output=True, text=True, env=env)

    started = time.monotonic()
    tmux("new-session", "-d", "-x", "80", "-y", "25", "-s", "b", f"{GAME} --terminal 2>/dev/null")
    while time.monotonic() - started < 30 and "(J/N)" not in tmux("capture-pane", "-p", "-t", "b").stdout:
        time.sleep(0.005)
    print(f"terminal: start to intro on screen: {1000 * (time.monotonic() - started):.0f} ms (including tmux)")
    tmux("send-keys", "-t", "b", "J")
    time.sleep(2)
    pid = int(subprocess.run(["pgrep", "-n", "-f", f"{GAME} --terminal"], capture_output=True, text=True).stdout.split()[0])
    print(f"terminal: CPU while the menu waits for a key: {idle_figures(pid)}")
    with open(f"/proc/{pid}/status") as f:
        rss = next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
    print(f"terminal: resident memory while the menu waits: {rss / 1024:.1f} MB")
    tmux("kill-server")


if __name__ == "__main__":
    sdl_figures()
    terminal_figures()
