#!/usr/bin/env python3
"""Whole-process figures of the two real-time devices and the replay tool:
time from start to a visible window and to the first picture (the terminal:
to the intro on screen), resident memory and loaded libraries while a prompt
waits, the CPU used while it waits, and (SDL) the time from a key event to
the frame that shows it. Beside this build's game, in the same run and
interleaved with it: dosbox (a PC emulator, the yardstick a player compares
with) in a window of the same size, a bare ncurses program in the terminal,
and an earlier build when BEFORE names its flammikorn binary. Every child has
a time limit and is ended by its own id. Prints figures; judges nothing.

    [BEFORE=path/to/old/flammikorn] process_figures.py BUILD_DIR
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

import figures

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from xvfb import Xvfb  # noqa: E402

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build/release"
GAME = os.path.join(BUILD, "app", "flammikorn")
REPLAY = os.path.join(BUILD, "app", "flammikorn-replay")
PROBE = os.path.join(BUILD, "bench", "x_probe")
PEER = os.path.join(BUILD, "bench", "ncurses_peer")
BEFORE = os.environ.get("BEFORE")
RUNS = figures.RUNS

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


def idle_figures(section, program, pid, seconds=10.0):
    """CPU share of one core and wake-ups a second while the process waits."""
    cpu, wakes, start = cpu_seconds(pid), wake_ups(pid), time.monotonic()
    time.sleep(seconds)
    took = time.monotonic() - start
    figures.add(section, "CPU while a prompt waits", program, 100.0 * (cpu_seconds(pid) - cpu) / took, "%",
                peer=peer_of(section, program))
    figures.add(section, "wake-ups a second while a prompt waits", program, (wake_ups(pid) - wakes) / took, "",
                peer=peer_of(section, program))


def peer_of(section, program):
    """The program a figure is compared with: the yardstick of its section."""
    yardstick = "dosbox" if section.startswith("window") else "ncurses program"
    return yardstick if program != yardstick and program.startswith("flammikorn") else None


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


def memory_figures(section, program, pid, when):
    names = libraries(pid)
    figures.add(section, f"resident memory {when}", program, resident_mb(pid), "MB", peer=peer_of(section, program))
    figures.add(section, f"proportional memory {when}", program, proportional_mb(pid), "MB",
                peer=peer_of(section, program))
    figures.add(section, "shared libraries", program, len(names), "")
    figures.add(section, "libraries by kind", program, text=families(names))


def proportional_mb(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("Pss:")) / 1024


# dosbox opens its window at the 640 x 400 of its text mode (asked for a larger
# one, it opens at 640 x 400 all the same and grows later): the game is given
# that size too, so that both draw the same number of pixels.
DOSBOX_SIZE = "640x400"


def window_programs(home):
    sized = ["--window-size", DOSBOX_SIZE]
    programs = {"flammikorn": [GAME, "--window", *sized]}
    if BEFORE:
        knows_size = "--window-size" in figures.run([BEFORE, "--help"], timeout=30).stdout
        programs["flammikorn before"] = [BEFORE, "--window", *(sized if knows_size else [])]
    if shutil.which("dosbox"):
        conf = os.path.join(home, "dosbox.conf")
        with open(conf, "w") as f:
            f.write("[sdl]\nwindowresolution=original\noutput=opengl\n[render]\naspect=false\n")
        programs["dosbox"] = ["dosbox", "-conf", conf]
    return programs


def shown_window(pid, env):
    found = figures.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(pid)], env=env, timeout=30)
    return found.stdout.split()[0]


def probe_startup(command, env):
    """(visible ms, first picture ms, size) of one start, by x_probe."""
    words = figures.run([PROBE, "startup"] + command, env=env, timeout=60).stdout.split()
    if len(words) < 10:
        raise figures.Failed("failed (x_probe said nothing)")
    return float(words[2]), float(words[6]), words[9]


def sdl_figures(size="1280x1024x24"):
    section = "window, Xvfb " + size
    x = Xvfb(size)
    home = tempfile.mkdtemp(prefix="bench-home-")  # dosbox writes its default configuration there
    try:
        env = x.env(SDL_AUDIODRIVER="dummy", HOME=home)
        programs = window_programs(home)
        sizes, picture = {}, {}

        def start(name, command):
            def measure():
                visible, shown, window = probe_startup(command, env)
                sizes[name] = window
                picture.setdefault(name, []).append(shown)
                return visible
            return measure

        visible = figures.interleaved({name: start(name, command) for name, command in programs.items()})
        for name in programs:
            figures.add(section, "start to a visible window", name, visible[name], peer=peer_of(section, name))
            figures.add(section, "start to the first picture", name, picture.get(name, ["failed"]),
                        peer=peer_of(section, name))
            figures.add(section, "window size at the first picture", name, text=sizes.get(name, "-"))
        for name, command in programs.items():
            with figures.Child(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) as child:
                try:
                    shown_window(child.pid, env)
                    time.sleep(2)  # the intro waits for J or N; dosbox for a command
                    window = shown_window(child.pid, env)  # dosbox may have made its window anew
                    geometry = figures.run(["xdotool", "getwindowgeometry", window], env=env, timeout=30).stdout
                    figures.add(section, "window size at the first prompt", name,
                                text=geometry.split("Geometry:")[-1].strip() or "-")
                    memory_figures(section, name, child.pid, "at the first prompt")
                    idle_figures(section, name, child.pid)
                except figures.Failed as e:
                    figures.add(section, "resident memory at the first prompt", name, text=str(e))

        with figures.Child([GAME, "--window"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL):
            x.window("Flammikorn")
            figures.run(["xdotool", "key", "j"], env=env, timeout=30)
            time.sleep(1)
            figures.run(["xdotool", "key", "n"], env=env, timeout=30)
            time.sleep(0.5)
            latency(section, "flammikorn", env, 30)
    finally:
        x.close()
        shutil.rmtree(home, ignore_errors=True)


def latency(section, program, env, presses):
    try:
        out = figures.run([PROBE, "latency", "Flammikorn", "space", str(presses)], env=env, timeout=120).stdout.split()
        figures.add(section, "key to changed frame, median", program, float(out[5]))
        figures.add(section, "key to changed frame, worst", program, float(out[8]))
    except (figures.Failed, IndexError, ValueError) as e:
        figures.add(section, "key to changed frame, median", program, text=str(e) if str(e) else "failed")


def large_screen_figures(size="3840x2160x24"):
    """Full screen on a large display: drawn on the CPU, as by default, and
    with SDL asked to put the window's surface on an OpenGL texture."""
    x = Xvfb(size)
    try:
        ways = {"flammikorn, CPU (default)": {}, "flammikorn, OpenGL texture": {"SDL_FRAMEBUFFER_ACCELERATION": "1"}}
        section = f"full screen, Xvfb {size}"
        for way, extra in ways.items():
            env = x.env(SDL_AUDIODRIVER="dummy", **extra)
            try:
                figures.add(section, "start to the first picture", way, probe_startup([GAME], env)[1])
            except figures.Failed as e:
                figures.add(section, "start to the first picture", way, text=str(e))
            with figures.Child([GAME], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) as game:
                try:
                    shown_window(game.pid, env)
                    figures.run(["xdotool", "key", "j"], env=env, timeout=30)
                    time.sleep(0.5)
                    figures.run(["xdotool", "key", "n"], env=env, timeout=30)
                    time.sleep(1)
                    cpu = cpu_seconds(game.pid)
                    latency(section, way, env, 20)
                    figures.add(section, "CPU per changed frame", way, 1000 * (cpu_seconds(game.pid) - cpu) / 20)
                    figures.add(section, "resident memory", way, resident_mb(game.pid), "MB")
                except figures.Failed as e:
                    figures.add(section, "CPU per changed frame", way, text=str(e))
    finally:
        x.close()


def terminal_figures():
    section = "terminal, tmux 80 x 25"
    folder = tempfile.mkdtemp(prefix="bench-tmux-")
    sock = os.path.join(folder, "s")
    fifo = os.path.join(folder, "go")
    os.mkfifo(fifo)
    env = dict(os.environ, TERM="xterm-256color", LC_ALL="C.UTF-8", SDL_AUDIODRIVER="dummy")

    sockets = []

    def tmux(*args):
        return figures.run(["tmux", "-S", sockets[-1]] + list(args), env=env, timeout=30, check=False)

    def start(command, prompt="(J/N)"):
        """Starts `command` in a tmux pane that is there already; returns the time it took to the prompt."""
        if sockets:
            tmux("kill-server")
        sockets.append(f"{sock}{len(sockets)}")  # a server of its own: the last one may still be going
        tmux("new-session", "-d", "-x", "80", "-y", "25", "-s", "b",
             f"read go < {fifo}; exec timeout 120 {command} 2>/dev/null")
        given_up = time.monotonic() + 30
        while True:  # until the pane's shell reads the pipe
            try:
                go = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError:
                if time.monotonic() > given_up:
                    raise figures.Failed("failed (the pane never started)")
                time.sleep(0.001)
        started = time.monotonic()
        os.write(go, b"\n")
        os.close(go)
        while prompt not in tmux("capture-pane", "-p", "-t", "b").stdout:
            if time.monotonic() - started > 30:
                raise figures.Failed("failed (no prompt in 30 s)")
            time.sleep(0.001)
        return 1000 * (time.monotonic() - started)

    programs = {"flammikorn --mute": f"{GAME} --terminal --mute", "flammikorn": f"{GAME} --terminal"}
    if BEFORE:
        programs["flammikorn before --mute"] = f"{BEFORE} --terminal --mute"
    programs["ncurses program"] = PEER
    # What the measuring itself takes: a program that prints the prompt at once.
    programs["printf of the prompt"] = "sh -c \"printf '(J/N)'; sleep 30\""
    try:
        took = figures.interleaved({name: (lambda c=command: start(c)) for name, command in programs.items()})
        for name, samples in took.items():
            figures.add(section, "start to the intro", name, samples, peer=peer_of(section, name))
        def shown_for_two_seconds(name, command):
            """Starts the program, answers the intro (the game), waits 2 s: the id of the program."""
            start(command)
            if name.startswith("flammikorn"):
                tmux("send-keys", "-t", "b", "J")
            time.sleep(2)
            try:
                pid = int(tmux("display-message", "-p", "-t", "b", "#{pane_pid}").stdout.strip())
                # The pane runs timeout(1), which runs the program.
                children = open(f"/proc/{pid}/task/{pid}/children").read().split()
                return int(children[0]) if children else pid
            except (OSError, ValueError) as e:
                raise figures.Failed(f"failed ({e})") from e

        proportional, names = {}, {}

        def memory_at_two_seconds(name, command):
            def measure():
                pid = shown_for_two_seconds(name, command)
                try:
                    names[name] = libraries(pid)
                    proportional.setdefault(name, []).append(proportional_mb(pid))
                    return resident_mb(pid)
                except (OSError, StopIteration) as e:
                    raise figures.Failed(f"failed ({e})") from e
            return measure

        shown = {name: command for name, command in programs.items() if not name.startswith("printf")}
        resident = figures.interleaved({name: memory_at_two_seconds(name, command) for name, command in shown.items()})
        for name in shown:
            figures.add(section, "resident memory at 2 s", name, resident[name], "MB", peer=peer_of(section, name))
            figures.add(section, "proportional memory at 2 s", name, proportional.get(name, ["failed"]), "MB",
                        peer=peer_of(section, name))
            figures.add(section, "shared libraries", name, len(names.get(name, [])), "")
            figures.add(section, "libraries by kind", name, text=families(names.get(name, [])))
        for name in ("flammikorn", "ncurses program"):
            try:
                idle_figures(section, name, shown_for_two_seconds(name, programs[name]))
            except figures.Failed as e:
                figures.add(section, "CPU while a prompt waits", name, text=str(e))
    finally:
        if sockets:
            tmux("kill-server")
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sdl_figures()
    large_screen_figures()
    terminal_figures()
    figures.save("process")
