#!/usr/bin/env python3
"""End-to-end test of the desktop device: flammikorn under Xvfb, in a window
and full screen with and without a window manager,
driven by real (XTEST) key events, its picture read back from the X server
and its sound recorded through SDL's disk audio driver."""
import os
import subprocess
import sys
import tempfile
import time
import unittest

import picture
import sound
from xvfb import Xvfb

GAME, REPLAY = sys.argv.pop(1), sys.argv.pop(1)
RATE = 48000


class SdlDeviceTest(unittest.TestCase):
    def setUp(self):
        self.x = Xvfb()
        self.dir = tempfile.mkdtemp(prefix="sdl-")
        self.audio = os.path.join(self.dir, "audio.raw")
        self.pictures = os.path.join(self.dir, "pictures")
        os.mkdir(self.pictures)
        self.log = open(os.path.join(self.dir, "stderr.txt"), "w+")
        self.game = subprocess.Popen([GAME, "--window"], stdout=subprocess.DEVNULL, stderr=self.log,
                                     env=self.x.env(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=self.audio,
                                                    XDG_PICTURES_DIR=self.pictures))
        self.window = self.x.window("Flammikorn")

    def tearDown(self):
        if self.game.poll() is None:
            self.game.kill()
            self.game.wait()
        self.log.close()
        self.x.close()

    def key(self, *names):
        self.x.keys(*names)

    def shot(self, name):
        return self.x.shot(self.window, os.path.join(self.dir, name))

    def expect_screen(self, name, events, seconds=30):
        """Waits until the window shows what the replay tool draws for the same keys."""
        expected = picture.replayed(REPLAY, events)
        deadline = time.time() + seconds
        while True:
            window = self.shot(name)
            self.assertEqual(window.width * 3, window.height * 4, "the window keeps the 4:3 shape")
            share = picture.matching_share(window, expected)
            if share > 0.97:
                return window
            if time.time() > deadline:
                self.fail(f"{name}: only {share:.3f} of the pixels match; see {self.dir}")
            time.sleep(0.5)

    def test_a_game_in_a_window(self):
        self.expect_screen("intro", [])
        self.key("j")
        picture.keep_for_readme(self.expect_screen("menu", ["J"]), "window")
        self.key("n", "Return", "i")
        self.expect_screen("game", ["J", "N", "Enter", "I"])
        self.key("2")  # two sticks go, then the computer moves
        self.expect_screen("after_move", ["J", "N", "Enter", "I", "2"])
        self.key("F1")
        self.assertEqual(self.game.wait(timeout=20), 0, "F1 ends the program the orderly way")

        with open(self.audio, "rb") as f:
            samples = sound.samples_of(f.read())
        self.assertGreaterEqual(len(sound.prompts(samples, RATE)), 1, "a 600 Hz prompt of one clock tick")
        self.assertGreaterEqual(len(sound.clicks(samples, RATE)), 2, "the sticks taken, 100 Hz for a quarter tick each")

    def test_a_recorded_session_replays_to_the_last_picture(self):
        self.game.terminate()
        self.game.wait(timeout=20)
        recording = os.path.join(self.dir, "session.txt")
        game = subprocess.Popen([GAME, "--window", "--mute", "--record", recording], stdout=subprocess.DEVNULL,
                                stderr=self.log, env=self.x.env())
        self.window = self.x.window("Flammikorn")
        self.x.keys("j", "n", "Return", "i", pause=0.6)
        self.x.keys("1", pause=0.15)
        self.x.keys("2", pause=3.0)  # typed ahead while the stick goes: the next move
        last = self.shot("last")
        self.x.keys("F1")
        self.assertEqual(game.wait(timeout=20), 0)
        with open(recording) as f:
            lines = f.read().splitlines()
        self.assertTrue(lines[0].startswith("# Flammikorn "), lines[0])
        before_f1 = recording + ".before-f1"
        with open(before_f1, "w") as f:
            f.write("\n".join(lines[:-1]) + "\n")
        expected_png = os.path.join(self.dir, "replayed.png")
        subprocess.run([REPLAY, "--script", before_f1, "--png", expected_png], check=True, capture_output=True,
                       timeout=60)
        share = picture.matching_share(last, picture.read_indexed_png(expected_png))
        self.assertGreater(share, 0.97, f"the last picture is the replay's; see {self.dir}")

    def test_ctrl_f12_saves_the_picture_without_overwriting(self):
        self.expect_screen("intro", [])
        self.key("j")
        self.expect_screen("menu", ["J"])
        self.x.keys("ctrl+F12", "ctrl+F12", pause=0.05)  # the same second, mostly
        deadline = time.time() + 10
        while len(os.listdir(self.pictures)) < 2 and time.time() < deadline:
            time.sleep(0.1)
        shots = sorted(os.listdir(self.pictures))
        self.assertEqual(len(shots), 2, shots)
        for shot in shots:
            self.assertRegex(shot, r"^flammikorn-\d{8}-\d{6}(-2)?\.png$")
        with tempfile.TemporaryDirectory() as d:
            expected = os.path.join(d, "menu.png")
            subprocess.run([REPLAY, "--png", expected, "--", "J"], check=True, capture_output=True, timeout=60)
            for shot in shots:
                with open(os.path.join(self.pictures, shot), "rb") as a, open(expected, "rb") as b:
                    self.assertEqual(a.read(), b.read(), shot)
        title = subprocess.run(["xdotool", "getwindowname", self.window], env=self.x.env(), capture_output=True,
                               text=True).stdout.strip()
        self.assertTrue(title.startswith("Flammikorn: saved " + self.pictures + "/flammikorn-"), title)
        deadline = time.time() + 10
        while title != "Flammikorn" and time.time() < deadline:
            time.sleep(0.2)
            title = subprocess.run(["xdotool", "getwindowname", self.window], env=self.x.env(), capture_output=True,
                                   text=True).stdout.strip()
        self.assertEqual(title, "Flammikorn", "the title comes back")
        self.key("F1")
        self.assertEqual(self.game.wait(timeout=20), 0)

    def test_the_volume_sets_the_loudness_and_mute_opens_no_audio(self):
        self.game.terminate()
        self.game.wait(timeout=20)
        for args, amplitude in ((["--volume", "100"], 6000), (["--volume", "10"], 600), (["--mute"], None)):
            audio = os.path.join(self.dir, "volume.raw")
            if os.path.exists(audio):
                os.remove(audio)
            game = subprocess.Popen([GAME, "--window"] + args, stdout=subprocess.DEVNULL, stderr=self.log,
                                    env=self.x.env(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=audio))
            self.x.window("Flammikorn")
            self.x.keys("j", "n", pause=0.5)  # the 60 sticks of the menu click, the next prompt sounds
            time.sleep(1.5)
            game.terminate()
            self.assertEqual(game.wait(timeout=20), 0, args)
            if amplitude is None:
                self.assertFalse(os.path.exists(audio), "muted, no audio device is opened")
                continue
            with open(audio, "rb") as f:
                samples = sound.samples_of(f.read())
            self.assertEqual(max(samples), amplitude, args)

    def test_sigterm_at_the_intro_ends_the_orderly_way(self):
        self.expect_screen("intro", [])
        self.game.terminate()
        self.assertEqual(self.game.wait(timeout=20), 0)


class FullScreenTest(unittest.TestCase):
    """The default full screen on a 1920 x 1080 display, with a window manager
    and without one, and Alt+Enter to a window and back."""

    def setUp(self):
        self.x = Xvfb("1920x1080x24")
        self.dir = tempfile.mkdtemp(prefix="fullscreen-")
        self.manager = None
        self.game = None

    def tearDown(self):
        for process in (self.game, self.manager):
            if process is not None and process.poll() is None:
                process.kill()
                process.wait()
        self.x.close()

    def start_window_manager(self):
        self.manager = subprocess.Popen(["openbox"], env=self.x.env(), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        deadline = time.time() + 20
        while "window id" not in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.x.env(),
                                                capture_output=True, text=True).stdout:
            self.assertLess(time.time(), deadline, "openbox did not start")
            time.sleep(0.1)

    def geometry(self):
        info = subprocess.run(["xwininfo", "-id", self.window], env=self.x.env(), capture_output=True, text=True,
                              check=True).stdout
        fields = dict(line.strip().split(": ", 1) for line in info.splitlines() if ": " in line)
        return tuple(int(fields[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))

    def expect(self, name, what, expected, geometry, seconds=20):
        """Waits until the window has `geometry` and `what` ("root" or "window") shows the picture."""
        deadline = time.time() + seconds
        while True:
            shot = self.x.shot("root" if what == "root" else self.window, os.path.join(self.dir, name))
            shown = picture.crop(shot, 240, 0, 1440, 1080) if what == "root" else shot
            share = picture.matching_share(shown, expected)
            if share > 0.97 and self.geometry() == geometry:
                return
            if time.time() > deadline:
                self.fail(f"{name}: {share:.3f} of the pixels match, the window is {self.geometry()}; see {self.dir}")
            time.sleep(0.3)

    def play_full_screen_and_back(self):
        self.game = subprocess.Popen([GAME], env=self.x.env(SDL_AUDIODRIVER="dummy"), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        self.window = self.x.window("Flammikorn")
        expected = picture.replayed(REPLAY, [])
        self.expect("full_screen", "root", expected, (0, 0, 1920, 1080))
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window], env=self.x.env(), check=True, timeout=30)
        subprocess.run(["xdotool", "key", "alt+Return"], env=self.x.env(), check=True, timeout=30)
        deadline = time.time() + 20
        while self.geometry()[2:] != (960, 720):
            self.assertLess(time.time(), deadline, f"no window after Alt+Enter: {self.geometry()}")
            time.sleep(0.2)
        self.expect("window", "window", expected, self.geometry())
        subprocess.run(["xdotool", "key", "alt+Return"], env=self.x.env(), check=True, timeout=30)
        self.expect("full_screen_again", "root", expected, (0, 0, 1920, 1080))

    def test_without_a_window_manager(self):
        self.play_full_screen_and_back()

    def test_with_a_window_manager(self):
        self.start_window_manager()
        self.play_full_screen_and_back()


if __name__ == "__main__":
    unittest.main()
