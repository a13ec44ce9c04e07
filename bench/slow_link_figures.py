#!/usr/bin/env python3
"""The terminal's sixel picture over a slow link: the game on a pty whose
reader takes 2,048 bytes a second and answers the frames' questions as a
sixel terminal does (tests/e2e/slow_terminal.py). Each run: the intro drawn
whole; J, the menu (a new screen) until its prompt's text has come; N a
random while into the menu's pixels, the preset box's text; Space, the
frame of its next preset; once everything has come, Space again (sixel) and
Enter, the next prompt. Each figure is from the key to the last byte of what
it shows. The runs go at once (their readers wait most of the time), each
game ended by its own id. Prints figures; judges nothing.

    slow_link_figures.py BUILD_DIR
"""
import os
import random
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from slow_terminal import SIXEL_IMAGE, SlowTerminal  # noqa: E402

import figures  # noqa: E402

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build/release"
GAME = os.path.join(BUILD, "app", "flammikorn")
RATE = 2048  # bytes a second
QUESTION = b"\x1b[c"  # ends each frame the game sends
SECTION = f"terminal, sixel over a link of {RATE} bytes a second"
STEPS = [
    ("J: the menu's text (a new screen)", "<N>ormal"),
    ("N while the menu's pixels come: the preset box's text", "=Space"),
    ("Space while pixels are owed: its frame", None),
    ("Space once all has come: its picture", None),
    ("Enter: the next prompt", "beginnen"),
]


def waited(what, found, seconds=30):
    deadline = time.monotonic() + seconds
    while (at := found()) is None:
        if time.monotonic() > deadline:
            raise figures.Failed(f"failed ({what} did not come in {seconds} s)")
        time.sleep(0.02)
    return at


def text_time(terminal, start, pressed, text):
    """Seconds from `pressed` until the last byte of `text` came after `start`."""
    def found():
        at = terminal.received(start).find(text.encode())
        return None if at < 0 else terminal.arrived(start + at + len(text) - 1)
    return waited(repr(text), found) - pressed


def character_frame_time(terminal, start, pressed):
    """Seconds until the first frame after `start` drawn in characters has come: a piece of pixels
    on its way when the key came goes first."""
    def found():
        sent = terminal.received(start)
        begin = 0
        while (end := sent.find(QUESTION, begin)) >= 0:
            if not SIXEL_IMAGE.search(sent, begin, end):
                return terminal.arrived(start + end + len(QUESTION) - 1)
            begin = end + len(QUESTION)
        return None
    return waited("a frame in characters", found) - pressed


def one_run(results, index):
    terminal = SlowTerminal(GAME, RATE)
    times = []
    try:
        terminal.settled(time.time())  # the intro, its pixels too

        def press(key):
            start = len(terminal.received())
            pressed = time.time()
            terminal.type(key)
            return start, pressed
        start, pressed = press(b"J")
        times.append(text_time(terminal, start, pressed, "<N>ormal"))
        time.sleep(random.uniform(0.5, 8))  # the sticks' cells, then rows of pixels (some 27 s of them)
        start, pressed = press(b"N")
        times.append(text_time(terminal, start, pressed, "=Space"))
        time.sleep(random.uniform(0.1, 1))
        start, pressed = press(b" ")
        times.append(character_frame_time(terminal, start, pressed))
        terminal.settled(time.time(), limit=180)
        start, pressed = press(b" ")
        times.append(terminal.settled(pressed) - pressed)
        start, pressed = press(b"\r")
        last = terminal.settled(pressed, limit=180)
        sent = terminal.received(start)
        times.append(text_time(terminal, start, pressed, "beginnen") if b"beginnen" in sent else last - pressed)
    except Exception as e:  # noqa: BLE001: a run that failed says so in the table
        times += [str(e) if isinstance(e, figures.Failed) else f"failed ({type(e).__name__}: {e})"] * (
            len(STEPS) - len(times))
    finally:
        terminal.close()
    results[index] = times


def main():
    results = [None] * figures.RUNS
    threads = [threading.Thread(target=one_run, args=(results, i)) for i in range(figures.RUNS)]
    for thread in threads:
        thread.start()
        time.sleep(random.uniform(0.2, 1))  # the runs' keys apart
    for thread in threads:
        thread.join()
    for step, (name, _) in enumerate(STEPS):
        samples = [run[step] for run in results]
        figures.add(SECTION, name, "flammikorn", [s * 1000 if isinstance(s, float) else s for s in samples])
    figures.add(SECTION, "goal: each key's picture", "goal", 1500.0)
    figures.save("slow_link")


if __name__ == "__main__":
    main()
