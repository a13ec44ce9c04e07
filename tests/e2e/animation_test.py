#!/usr/bin/env python3
"""End-to-end tests of flammikorn-replay's animations: the WebP and the GIF of
real sessions, decoded with Pillow and checked against the pictures the tool
writes at chosen moments of the same session (--max-ms T --png)."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

import leftovers

REPLAY = sys.argv.pop(1) if len(sys.argv) > 1 else "build/ci/app/flammikorn-replay"
leftovers.begin("animation")
SESSIONS = {  # name: events
    "a whole round against the computer": ["J", "N", "Enter", "I", "2", "2", "2", "2", "2"],
    "a preset chosen with Space": ["J", "N", "Space", "Space", "Enter", "D", "1"],
    "an own game": ["J", "+2000", "E", "8", "6", "0", "+2000", "I", "+1000", "3"],
    "a refused move": ["N", "N", "Enter", "9", "+500", "3"],
}


def frames_of(path):
    """[(RGB bytes, start ms, end ms)] of each frame of an animation, as Pillow composes them."""
    frames, at = [], 0
    with Image.open(path) as im:
        for i in range(im.n_frames):
            im.seek(i)
            im.load()
            duration = im.info["duration"]
            frames.append((im.convert("RGB").tobytes(), at, at + duration))
            at += duration
        return frames, im.size, im.info.get("loop")


def check_gif_against_webp(test, gif, webp):
    """A GIF frame lasts two hundredths at least, which browsers show as
    given; so a picture that stood shorter gives its place to the next one,
    which may come up to 25 ms early. Every picture that stood 30 ms or more
    is there, in order, when it stood."""
    for (before, *_), (after, start, _) in zip(gif, gif[1:]):
        test.assertNotEqual(before, after, f"the GIF frame at {start} ms repeats the one before")
    i = 0
    for rgb, start, end in gif:
        test.assertGreaterEqual(end - start, 20, f"the GIF frame at {start} ms")
        while i < len(webp) and webp[i][0] != rgb:
            test.assertLess(webp[i][2] - webp[i][1], 30, f"the picture at {webp[i][1]} ms is in the GIF")
            i += 1
        test.assertLess(i, len(webp), f"the GIF frame at {start} ms is a picture of the session")
        test.assertTrue(webp[i][1] < start + 25 and webp[i][2] > start - 5,
                        f"the GIF frame at {start} ms shows the picture of {webp[i][1]}..{webp[i][2]} ms")
        i += 1
    test.assertEqual(i, len(webp), "the GIF ends with the last picture")


class Session:
    def __init__(self, events, *options):
        self.events = events
        self.dir = tempfile.mkdtemp(prefix="animation-")
        self.webp, self.gif = os.path.join(self.dir, "a.webp"), os.path.join(self.dir, "a.gif")
        self.png = os.path.join(self.dir, "last.png")
        state = os.path.join(self.dir, "state.json")
        self.result = subprocess.run([REPLAY, "--webp", self.webp, "--gif", self.gif, "--png", self.png,
                                      "--state", state, *options, "--", *events],
                                     capture_output=True, text=True, timeout=60)
        with open(state) as f:
            self.virtual_ms = json.load(f)["virtual_ms"]
        self.pictures = {}

    def picture_at(self, ms):
        """The screen as it stood at `ms` into the session, as RGB bytes."""
        if ms not in self.pictures:
            path = os.path.join(self.dir, f"at-{ms}.png")
            subprocess.run([REPLAY, "--png", path, "--max-ms", str(ms), "--", *self.events],
                           capture_output=True, timeout=60)
            with Image.open(path) as im:
                self.pictures[ms] = im.convert("RGB").tobytes()
        return self.pictures[ms]

    def last_picture(self):
        with Image.open(self.png) as im:
            return im.convert("RGB").tobytes()

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class AnimationTest(unittest.TestCase):
    def session(self, events, *options):
        session = Session(events, *options)
        self.addCleanup(session.remove)
        self.assertEqual(session.result.returncode, 0, session.result.stderr)
        return session

    def test_each_frame_is_the_picture_that_stood_then(self):
        for name, events in SESSIONS.items():
            with self.subTest(session=name):
                session = self.session(events)
                webp, size, loop = frames_of(session.webp)
                self.assertEqual((size, loop), ((640, 350), 0), "640 x 350, looping")
                self.assertEqual(webp[-1][2], session.virtual_ms, "the whole lasts the session")
                self.assertEqual(webp[0][0], session.picture_at(1), "the first frame is the start")
                self.assertEqual(webp[-1][0], session.last_picture(), "the last frame is the --png picture")
                for (before, *_), (after, start, _) in zip(webp, webp[1:]):
                    self.assertNotEqual(before, after, f"the frame at {start} ms repeats the one before")
                # Sampled after a frame's first and before its last millisecond, the
                # screen is the frame: a frame dropped, late or early fails here.
                for i, (rgb, start, end) in enumerate(webp[:-1]):
                    for ms in sorted({start + 1, end - 1}) if end - start >= 2 else []:
                        self.assertEqual(rgb, session.picture_at(ms), f"frame {i} ({start}..{end} ms) at {ms} ms")

                gif, size, loop = frames_of(session.gif)
                self.assertEqual((size, loop), ((640, 350), 0))
                self.assertEqual(gif[-1][2], (session.virtual_ms + 5) // 10 * 10, "the delays carry their rounding")
                self.assertEqual(gif[0][0], webp[0][0])
                check_gif_against_webp(self, gif, webp)
                self.assertEqual(gif[-1][0], session.last_picture())
                with Image.open(session.gif) as im:
                    self.assertEqual(len(im.getpalette()), 16 * 3, "one table of the 16 colours")
                self.assertLessEqual(os.path.getsize(session.webp), 12_000, "small")
                self.assertLessEqual(os.path.getsize(session.gif), 40_000, "small")

    def test_a_picture_standing_longer_than_a_delay_can_say_keeps_its_length(self):
        # 655.35 s is the longest delay of a GIF frame, about 4.6 hours that of a WebP frame.
        session = self.session(["J", "+700000", "N"], "--max-ms", "800000")
        gif = frames_of(session.gif)[0]
        self.assertEqual(gif[-1][2], (session.virtual_ms + 5) // 10 * 10, "the whole lasts the session")
        menu = [end - start for rgb, start, end in gif if rgb == gif[-2][0]]
        self.assertGreaterEqual(sum(menu), 690_000, "the menu stands as long as it waited")
        webp = frames_of(session.webp)[0]
        self.assertEqual(webp[-1][2], session.virtual_ms)

    def test_scale_and_aspect(self):
        events = SESSIONS["a refused move"]
        plain = self.session(events)
        for options, (width, height), source_row in (
                (["--scale", "2"], (1280, 700), lambda y: y // 2),
                (["--aspect"], (640, 480), lambda y: y * 350 // 480),
                (["--scale", "3", "--aspect"], (1920, 1440), lambda y: y * 350 // 1440)):
            with self.subTest(options=options):
                session = self.session(events, *options)
                # Whole pixels across, whole rows down.
                with Image.open(plain.png) as im:
                    wide = im.convert("RGB").resize((width, 350), Image.NEAREST).tobytes()
                want = b"".join(wide[3 * width * source_row(y):3 * width * (source_row(y) + 1)] for y in range(height))
                for path in (session.webp, session.gif):
                    frames, size, _ = frames_of(path)
                    self.assertEqual(size, (width, height), path)
                    self.assertEqual(frames[-1][0], want, path)
                    self.assertEqual(frames[-1][2], frames_of(plain.webp if path.endswith("webp") else plain.gif)[0][-1][2])
        # As evenly as whole rows allow: each row shown once or twice, never more.
        self.assertEqual({(y * 350 // 480) for y in range(480)}, set(range(350)))

    def test_a_cut_of_the_session(self):
        events = SESSIONS["a whole round against the computer"]
        whole = frames_of(self.session(events).webp)[0]
        for start, end in ((1000, 3000), (0, 500), (5000, 100_000)):
            with self.subTest(start=start, end=end):
                cut = self.session(events, "--from-ms", str(start), "--to-ms", str(end))
                end = min(end, cut.virtual_ms)
                want = [(rgb, max(s, start) - start, min(e, end) - start) for rgb, s, e in whole if e > start and s < end]
                self.assertEqual(frames_of(cut.webp)[0], want)
                gif = frames_of(cut.gif)[0]
                self.assertEqual(gif[-1][2], (end + 5) // 10 * 10 - (start + 5) // 10 * 10)
                self.assertEqual((gif[0][0], gif[-1][0]), (want[0][0], want[-1][0]))

    def test_files_that_cannot_be_written_and_cuts_outside_the_session(self):
        events = SESSIONS["a refused move"]
        good = self.session(events)
        for kind, bad, reason in (("webp", "/nonexistent/a.webp", "No such file or directory"),
                                  ("gif", "/dev/full", "No space left on device")):
            with self.subTest(kind=kind):
                other = "gif" if kind == "webp" else "webp"
                again = os.path.join(good.dir, "again." + other)
                result = subprocess.run([REPLAY, "--" + kind, bad, "--" + other, again, "--", *events],
                                        capture_output=True, text=True, timeout=60)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr, f"flammikorn-replay: cannot write {bad}: {reason}\n")
                with open(again, "rb") as a, open(getattr(good, other), "rb") as b:
                    self.assertEqual(a.read(), b.read(), f"the {other} is whole")
        late = good.virtual_ms + 1
        path = os.path.join(good.dir, "late.gif")
        result = subprocess.run([REPLAY, "--gif", path, "--from-ms", str(late), "--", *events],
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, f"flammikorn-replay: cannot write {path}: the session ended at "
                                        f"{good.virtual_ms} ms, before --from-ms {late}\n")
        self.assertFalse(os.path.exists(path))


if __name__ == "__main__":
    unittest.main()
