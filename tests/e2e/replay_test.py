#!/usr/bin/env python3
"""End-to-end tests of flammikorn-replay: real scripts, real output files."""
import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest

import leftovers
import picture
import sound

REPLAY = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/ci/app/flammikorn-replay")
leftovers.begin("replay")
PALETTE = [(0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
           (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
           (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
           (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF)]
TWO_PEOPLE_ROUND = ["N", "N", "Enter", "3", "3", "3", "3", "3", "3", "3", "1"]  # player 2 leaves the last stick


class Run:
    def __init__(self, events, *options):
        self.dir = tempfile.mkdtemp(prefix="replay-")
        self.files = {kind: os.path.join(self.dir, name) for kind, name in
                      [("png", "screen.png"), ("text", "screen.txt"), ("state", "state.json"),
                       ("wav", "sound.wav"), ("tones", "tones.csv"), ("webp", "session.webp"),
                       ("gif", "session.gif")]}
        args = [REPLAY]
        for kind, path in self.files.items():
            args += ["--" + kind, path]
        args += list(options) + ["--"] + list(events)
        self.result = subprocess.run(args, capture_output=True, text=True, timeout=120, cwd=self.dir)

    def text(self):
        with open(self.files["text"], encoding="utf-8") as f:
            return f.read().split("\n")

    def state(self):
        with open(self.files["state"]) as f:
            return json.load(f)

    def tones(self):
        with open(self.files["tones"]) as f:
            lines = f.read().strip().split("\n")
        assert lines[0] == "start_tick,divisor,hz,length_ticks", lines[0]
        return [tuple(float(v) for v in line.split(",")) for line in lines[1:]]


class ReplayTest(unittest.TestCase):
    def test_a_whole_two_person_round(self):
        run = Run(TWO_PEOPLE_ROUND + ["+1000", "shot:result.png", "x"])
        self.assertEqual(run.result.returncode, 0, run.result.stderr)
        self.assertRegex(run.result.stdout, r"^waiting \d+\n$")
        state = run.state()
        self.assertEqual((state["mode"], state["score_p1"], state["score_p2"], state["vs_computer"]), (9, 0, 1, 0))
        self.assertFalse(state["ended"])
        self.assertEqual(state["keyboard_flags"], 32)
        text = run.text()
        self.assertEqual(len(text), 26)  # 25 lines and the final newline
        self.assertTrue(all(len(line) == 80 for line in text[:25]))
        self.assertEqual(text[21][59:73], "Spieler1:    0")
        self.assertEqual(text[23][59:73], "Spieler2:    1")
        self.assertEqual(text[5][1:12], "<F1> - Quit")
        self.assertEqual(text[6], "╔" + "═" * 78 + "╗")
        width, height, indices, palette = picture.read_indexed_png(os.path.join(run.dir, "result.png"))
        self.assertEqual((width, height), (640, 350))
        self.assertEqual(palette, PALETTE)
        # During the result only slot 1's stick stands: its head is red, its shaft brown.
        self.assertEqual(indices[110 * 640 + 45], 4)
        self.assertEqual(indices[150 * 640 + 45], 6)
        self.assertEqual(indices[150 * 640 + 61], 0)
        tones = run.tones()
        fanfare = [hz for _, _, hz, length in tones if length == 32 and hz < 590]
        self.assertEqual([round(hz) for hz in fanfare], [100, 200, 300, 400, 500])

    def test_a_game_against_the_computer(self):
        run = Run(["J", "N", "Enter", "D", "3", "1", "2", "3", "2", "+3000", "F1"])
        self.assertEqual(run.result.returncode, 0, run.result.stderr)
        self.assertRegex(run.result.stdout, r"^ended \d+\n$")
        state = run.state()
        self.assertTrue(state["ended"])
        self.assertEqual((state["mode"], state["keyboard_flags"], state["score_p2"], state["vs_computer"]), (0, 0, 1, -1))
        computer_tones = [t for t in run.tones() if t[1] == 1325]
        self.assertEqual(len(computer_tones), 6)
        with open(run.files["wav"], "rb") as f:
            header = f.read(44)
        riff, _, wave, fmt, _, pcm, channels, rate, _, _, bits, data, size = struct.unpack("<4sI4s4sIHHIIHH4sI", header)
        self.assertEqual((riff, wave, pcm, channels, rate, bits, data), (b"RIFF", b"WAVE", 1, 1, 48000, 16, b"data"))
        self.assertAlmostEqual(size / 2 / 48000, state["virtual_ms"] / 1000, delta=0.01)


    def test_the_wav_holds_the_speakers_tones(self):
        # 8 aus 60 needs no trimming, so the prompt stands alone; the person then takes 3.
        run = Run(["J", "+2000", "E", "8", "6", "0", "+2000", "I", "+1000", "3"])
        self.assertEqual(run.result.returncode, 0, run.result.stderr)
        with open(run.files["wav"], "rb") as f:
            samples = sound.samples_of(f.read()[44:])
        prompts = sound.prompts(samples, 48000)
        self.assertEqual(len(prompts), 1)
        # The recording puts the prompt where the tone list says, to the sample.
        tones = run.tones()
        prompt_tick = next(start for start, divisor, _, _ in tones if divisor == 1988)
        self.assertAlmostEqual(prompts[0][0], prompt_tick * 2048 * 48000 / 1193182, delta=1)
        clicks = sound.clicks(samples, 48000)
        self.assertGreaterEqual(len(clicks), 3)  # the person's three sticks, 100 ms apart
        # Tone by tone, back-to-back ones too, the recording is the tone list.
        frequencies = {1193182 / divisor for _, divisor, _, _ in tones}
        self.assertEqual(sound.heard_sequence(samples, 48000, frequencies),
                         sound.listed_sequence([(start, 1193182 / divisor, length) for start, divisor, _, length in tones]))

    def test_f1_during_a_removal(self):
        run = Run(["N", "N", "Enter", "3", "+150", "F1"])
        self.assertEqual(run.result.returncode, 0, run.result.stderr)
        self.assertTrue(run.result.stdout.startswith("ended "))
        state = run.state()
        self.assertEqual((state["mode"], state["keyboard_flags"]), (0, 0))
        self.assertEqual(state["sticks_left"], 21)
        self.assertEqual(run.text()[0], " " * 80)  # text mode again, cleared

    def test_the_same_script_gives_the_same_run(self):
        first, second = Run(["J", "N", "Space", "Space", "Enter", "D", "1"]), Run(["J", "N", "Space", "Space", "Enter", "D", "1"])
        for kind in ("png", "text", "state", "wav", "tones", "webp", "gif"):
            with open(first.files[kind], "rb") as a, open(second.files[kind], "rb") as b:
                self.assertEqual(a.read(), b.read(), kind)
        # 37 aus 5: the computer draws 5, the person takes 1, the computer draws 2.
        self.assertEqual(first.state()["sticks_left"], 37 - 5 - 1 - 2)

    def test_bad_arguments_name_the_bad_word(self):
        for args, word in ([["J", "Hyper"], "Hyper"], [["--colour", "x"], "--colour"], [["+abc"], "+abc"],
                           [["--max-ms", "-5"], "--max-ms"], [["J", "+5"], "delay"], [["--png"], "--png"],
                           [["--scale", "5"], "--scale 5"], [["--scale", "0"], "--scale 0"], [["--scale", "x"], "--scale x"],
                           [["--scale", "99999999999999999999"], "--scale"], [["--scale"], "--scale"],
                           [["--from-ms", "-1"], "--from-ms -1"], [["--to-ms", "0"], "--to-ms 0"],
                           [["--from-ms", "500", "--to-ms", "500"], "--to-ms 500 is not after --from-ms 500"],
                           # The keyboard's flags are one byte, written in decimal, and come first.
                           [["flags:256", "J"], "flags:256"], [["flags:-1", "J"], "flags:-1"],
                           [["flags:", "J"], "flags:"], [["flags:abc", "J"], "flags:abc"],
                           [["flags:0x20", "J"], "flags:0x20"], [["flags:+5", "J"], "flags:+5"],
                           [["flags:99999999999", "J"], "flags:99999999999"], [["J", "flags:32"], "flags:32"]):
            result = subprocess.run([REPLAY] + args, capture_output=True, text=True, timeout=30)
            self.assertEqual(result.returncode, 2, args)
            first, *rest = result.stderr.strip().split("\n")
            self.assertIn(word, first, args)
            self.assertEqual(rest, ["Try 'flammikorn-replay --help' for more information."], args)

    def test_the_keyboard_flags_at_the_edges_of_a_byte(self):
        for flags in (0, 255):
            run = Run([f"flags:{flags}", "J"])
            self.assertEqual((run.result.returncode, run.result.stderr), (0, ""), flags)
            self.assertRegex(run.result.stdout, r"^waiting \d+\n$")

    def test_each_output_that_cannot_be_written_is_named_and_the_others_are_complete(self):
        cases = [("a missing folder", "/nonexistent/folder/out", "No such file or directory"),
                 ("a full device", "/dev/full", "No space left on device"),
                 ("a name too long", "/tmp/" + "x" * 5000, "File name too long")]
        for name, bad, reason in cases:
            for kind in ["png", "text", "state", "wav", "tones", "webp", "gif", "shot"]:
                good = Run(["N", "shot:shot.png"])
                args = [REPLAY]
                for other, path in good.files.items():
                    args += ["--" + other, os.path.join(good.dir, "again-" + os.path.basename(path))
                             if other != kind else bad]
                events = ["N", "shot:" + (bad if kind == "shot" else "again-shot.png")]
                result = subprocess.run(args + ["--"] + events, capture_output=True, text=True, timeout=60,
                                        cwd=good.dir)
                what = f"{name}, {kind}"
                self.assertEqual(result.returncode, 1, what)
                self.assertEqual(result.stderr, f"flammikorn-replay: cannot write {bad}: {reason}\n", what)
                for other, path in good.files.items():
                    if other == kind:
                        continue
                    with open(path, "rb") as a, open(os.path.join(good.dir, "again-" + os.path.basename(path)), "rb") as b:
                        self.assertEqual(a.read(), b.read(), f"{what}: {other} is whole")
                if kind != "shot":
                    with open(os.path.join(good.dir, "shot.png"), "rb") as a, \
                         open(os.path.join(good.dir, "again-shot.png"), "rb") as b:
                        self.assertEqual(a.read(), b.read(), f"{what}: the shot is whole")

    def test_script_files(self):
        same_as_words = ["J", "N", "Enter", "D", "3", "+500", "1"]
        expected = Run(same_as_words)
        cases = [  # (name, file text, events after it, error or None)
            ("one event a line", "J\nN\nEnter\nD\n3\n+500\n1\n", [], None),
            ("several a line, any whitespace", "J N\tEnter\r\n  D 3 +500 1", [], None),
            ("comments", "# a round against the computer\nJ N Enter # the first game\n#\nD 3 +500 1 #", [], None),
            ("the rest on the command line", "J N Enter\n", ["D", "3", "+500", "1"], None),
            ("a bad event, named with its line", "J N\n# two\nEnter Hyper\n", [],
             "{file}:3: bad event: Hyper"),
            ("a delay with no key after it", "J\n+500\n", [], "{file}:2: bad event: a delay at the end, with no key after it"),
            ("a bad event on the command line", "J\n", ["Hyper"],
             "flammikorn-replay: bad argument: Hyper\nTry 'flammikorn-replay --help' for more information."),
        ]
        for name, text, events, error in cases:
            path = os.path.join(tempfile.mkdtemp(prefix="script-"), "round.txt")
            with open(path, "w") as f:
                f.write(text)
            run = Run(events, "--script", path)
            if error is None:
                self.assertEqual(run.result.returncode, 0, name)
                self.assertEqual(run.state(), expected.state(), name)
                self.assertEqual(run.text(), expected.text(), name)
            else:
                self.assertEqual(run.result.returncode, 2, name)
                want = error.format(file="flammikorn-replay: " + path) if "{file}" in error else error
                self.assertEqual(run.result.stderr.strip(), want, name)
        for unreadable, reason in (("/nonexistent/round.txt", "No such file or directory"), ("/tmp", "Is a directory")):
            result = subprocess.run([REPLAY, "--script", unreadable], capture_output=True, text=True, timeout=30)
            self.assertEqual(result.returncode, 2, unreadable)
            self.assertEqual(result.stderr, f"flammikorn-replay: cannot read {unreadable}: {reason}\n")

    def test_a_run_past_its_time_limit(self):
        run = Run(["N", "N", "Enter", "+5000", "1"], "--max-ms", "2000")
        self.assertEqual(run.result.returncode, 3)
        self.assertEqual(run.result.stdout, "timeout 2000\n")


if __name__ == "__main__":
    unittest.main()
