#!/usr/bin/env python3
"""Whole-process figures of the two real-time devices and the replay tool:
time from start to a visible window and to the first picture (the terminal:
to the intro on screen), resident memory and loaded libraries while a prompt
waits, the CPU used while it waits, and (SDL) the time from a key event to
the frame that shows it. Beside this build's game, in the same run: dosbox
where it is installed (a PC emulator, the yardstick a player compares with),
and an earlier build when BEFORE names its flammikorn binary. Prints figures;
judges nothing.

    [BEFORE=path/to/old/flammikorn] process_figures.py BUILD_DIR
"""
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from xvfb import Xvfb  # noqa: E402

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build/release"
GAME = os.path.join(BUILD, "app", "flammikorn")
REPLAY = os.path.join(BUILD, "app", "flammikorn-replay")
PROBE = os.path.join(BUILD, "bench", "x_probe")
BEFORE = os.environ.get("BEFORE")
RUNS = 5

# Libraries that tell what a process pays for, by the start of their names:
# OpenGL (and Mesa's drivers and LLVM), X11, Wayland, SDL and sound. Mesa's
# libgbm, which Debian's SDL links, loads no driver unless asked.
FAMILIES = {
    "GL": ("libGL", "libGLX", "libEGL", "libLLVM", "libglapi", "libgallium", "swrast_dri", "llvmpipe"),
    "X11": ("libX11", "libxcb"),
    "Wl": ("libwayland",),
    "SDL": ("libSDL",),
    "snd": ("libpulse", "libasound", "libsndfile", "libFLAC", "libvorbis", "libopus"),
}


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


def resident_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:")) / 1024


def libraries(pid):
    """The shared objects mapped into the process."""
    with open(f"/proc/{pid}/maps") as f:
        paths = {line.split()[5] for line in f if len(line.split()) >= 6}
    return sorted(p for p in paths if ".so" in os.path.basename(p))


def families(names):
    found = [family for family, starts in FAMILIES.items()
             if any(os.path.basename(n).startswith(starts) or any(s in n for s in starts) for n in names)]
    return ",".join(found) or "none"


def memory_figures(pid):
    names = libraries(pid)
    return {"resident memory": f"{resident_mb(pid):.1f} MB", "shared libraries": str(len(names)),
            "of them, by kind": families(names)}


def table(title, columns, rows):
    """Prints `rows` (name -> {column: text}) as a table with one column per program."""
    width = max(len(name) for name in rows) + 2
    print(title)
    print(" " * width + "".join(f"{c:>18}" for c in columns))
    for name, cells in rows.items():
        print(f"{name:<{width}}" + "".join(f"{cells.get(c, '-'):>18}" for c in columns))


def median_ms(values):
    return f"{statistics.median(values):.1f} ms" if values else "failed"


def window_programs():
    programs = {"flammikorn": [GAME, "--window"]}
    if BEFORE:
        programs["before"] = [BEFORE, "--window"]
    if shutil.which("dosbox"):
        programs["dosbox"] = ["dosbox"]
    return programs


def shown_window(pid, env):
    found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(pid)], env=env,
                           capture_output=True, text=True, timeout=30)
    return found.stdout.split()[0]


def end(process):
    process.terminate()
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:  # dosbox does not end on SIGTERM
        process.kill()
        process.wait()


def sdl_figures(size="1280x1024x24"):
    x = Xvfb(size)
    home = tempfile.mkdtemp(prefix="bench-home-")  # dosbox writes its default configuration there
    try:
        env = x.env(SDL_AUDIODRIVER="dummy", HOME=home)
        programs = window_programs()
        visible, shown = {p: [] for p in programs}, {p: [] for p in programs}
        for _ in range(RUNS):  # alternating, so that the machine's load falls on all alike
            for name, command in programs.items():
                out = subprocess.run([PROBE, "startup"] + command, env=env, capture_output=True, text=True)
                words = out.stdout.split()
                if len(words) >= 8:
                    visible[name].append(float(words[2]))
                    shown[name].append(float(words[6]))
        rows = {f"start to a visible window (median of {RUNS})": {p: median_ms(v) for p, v in visible.items()},
                "start to the first picture": {p: median_ms(v) for p, v in shown.items()}}
        for name, command in programs.items():
            process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                shown_window(process.pid, env)
                time.sleep(2)  # the intro waits for J or N
                for row, text in memory_figures(process.pid).items():
                    rows.setdefault(row + " at the intro" if row == "resident memory" else row, {})[name] = text
            finally:
                end(process)
        table(f"window, Xvfb {size}:", list(programs), rows)

        game = subprocess.Popen([GAME, "--window"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            x.window("Flammikorn")
            subprocess.run(["xdotool", "key", "j"], env=env, check=True)
            time.sleep(2)
            print(f"  CPU while the menu waits for a key: {idle_figures(game.pid)}")
            subprocess.run(["xdotool", "key", "n"], env=env, check=True)
            time.sleep(0.5)
            out = subprocess.run([PROBE, "latency", "Flammikorn", "space", "30"], env=env, capture_output=True, text=True)
            print("  " + (out.stdout.strip() or out.stderr.strip()))
        finally:
            end(game)
    finally:
        x.close()
        shutil.rmtree(home, ignore_errors=True)


def large_screen_figures(size="3840x2160x24"):
    """Full screen on a large display: drawn on the CPU, as by default, and
    with SDL asked to put the window's surface on an OpenGL texture."""
    x = Xvfb(size)
    try:
        ways = {"CPU (default)": {}, "OpenGL texture": {"SDL_FRAMEBUFFER_ACCELERATION": "1"}}
        rows = {}
        for way, extra in ways.items():
            env = x.env(SDL_AUDIODRIVER="dummy", **extra)
            out = subprocess.run([PROBE, "startup", GAME], env=env, capture_output=True, text=True)
            words = out.stdout.split()
            rows.setdefault("start to the first picture", {})[way] = f"{float(words[6]):.1f} ms" if len(words) >= 8 else "failed"
            game = subprocess.Popen([GAME], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                shown_window(game.pid, env)
                subprocess.run(["xdotool", "key", "j"], env=env, check=True)
                time.sleep(0.5)
                subprocess.run(["xdotool", "key", "n"], env=env, check=True)
                time.sleep(1)
                cpu = cpu_seconds(game.pid)
                out = subprocess.run([PROBE, "latency", "Flammikorn", "space", "20"], env=env, capture_output=True, text=True)
                rows.setdefault("CPU per changed frame", {})[way] = f"{1000 * (cpu_seconds(game.pid) - cpu) / 20:.1f} ms"
                words = out.stdout.split()
                rows.setdefault("key to changed frame, median", {})[way] = f"{words[5]} ms" if len(words) > 5 else "failed"
                rows.setdefault("resident memory", {})[way] = f"{resident_mb(game.pid):.1f} MB"
            finally:
                end(game)
        table(f"full screen, Xvfb {size} (reading the picture back takes part of each figure):", list(ways), rows)
    finally:
        x.close()


def terminal_figures():
    folder = tempfile.mkdtemp(prefix="bench-tmux-")
    sock = os.path.join(folder, "s")
    fifo = os.path.join(folder, "go")
    os.mkfifo(fifo)
    env = dict(os.environ, TERM="xterm-256color", LC_ALL="C.UTF-8", SDL_AUDIODRIVER="dummy")

    sockets = []

    def tmux(*args):
        return subprocess.run(["tmux", "-S", sockets[-1]] + list(args), capture_output=True, text=True, env=env)

    def start(command):
        """Starts `command` in a tmux pane that is there already; returns the time it took to the intro."""
        if sockets:
            tmux("kill-server")
        sockets.append(f"{sock}{len(sockets)}")  # a server of its own: the last one may still be going
        tmux("new-session", "-d", "-x", "80", "-y", "25", "-s", "b", f"read go < {fifo}; exec {command} 2>/dev/null")
        given_up = time.monotonic() + 30
        while True:  # until the pane's shell reads the pipe
            try:
                go = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError:
                if time.monotonic() > given_up:
                    return float("nan")
                time.sleep(0.001)
        started = time.monotonic()
        os.write(go, b"\n")
        os.close(go)
        while time.monotonic() - started < 30 and "(J/N)" not in tmux("capture-pane", "-p", "-t", "b").stdout:
            time.sleep(0.001)
        return 1000 * (time.monotonic() - started)

    programs = {"flammikorn": GAME}
    if BEFORE:
        programs["before"] = BEFORE
    columns = [f"{p}{v}" for p in programs for v in (" --mute", "")]
    # What the measuring itself takes: a program that prints the prompt at once.
    floor = [start("sh -c \"printf '(J/N)'; sleep 30\"") for _ in range(RUNS)]
    rows = {}
    try:
        for _ in range(RUNS):
            for name, binary in programs.items():
                for variant in (" --mute", ""):
                    took = start(f"{binary} --terminal{variant}")
                    rows.setdefault(f"start to the intro in tmux (median of {RUNS})", {}).setdefault(name + variant, []).append(took)
        rows[f"start to the intro in tmux (median of {RUNS})"] = {
            c: median_ms(v) for c, v in rows[f"start to the intro in tmux (median of {RUNS})"].items()}
        for name, binary in programs.items():
            for variant in (" --mute", ""):
                start(f"{binary} --terminal{variant}")
                tmux("send-keys", "-t", "b", "J")
                time.sleep(2)
                pid = int(tmux("display-message", "-p", "-t", "b", "#{pane_pid}").stdout.strip())
                for row, text in memory_figures(pid).items():
                    rows.setdefault(row + " at the menu" if row == "resident memory" else row, {})[name + variant] = text
                if name == "flammikorn" and variant == "":
                    idle = idle_figures(pid)
        table(f"terminal, tmux 80 x 25 (printf of the prompt takes {median_ms(floor)} so measured):", columns, rows)
        print(f"  CPU while the menu waits for a key: {idle}")
    finally:
        if sockets:
            tmux("kill-server")
        shutil.rmtree(folder, ignore_errors=True)


def replay_figures():
    folder = tempfile.mkdtemp(prefix="bench-replay-")
    try:
        times, peaks = [], []
        for _ in range(RUNS):
            started = time.monotonic()
            process = subprocess.Popen([REPLAY, "--png", os.path.join(folder, "intro.png")], stdout=subprocess.DEVNULL)
            _, _, usage = os.wait4(process.pid, 0)
            times.append(1000 * (time.monotonic() - started))
            peaks.append(usage.ru_maxrss / 1024)
        linked = subprocess.run(["ldd", REPLAY], capture_output=True, text=True).stdout.count("=>")
        print(f"replay tool: start to the intro's PNG written and ended: {median_ms(times)} (median of {RUNS}), "
              f"peak resident memory {statistics.median(peaks):.1f} MB, {linked} shared libraries linked")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sdl_figures()
    large_screen_figures()
    terminal_figures()
    replay_figures()
