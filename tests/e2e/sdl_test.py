#!/usr/bin/env python3
"""End-to-end test of the desktop device: flammikorn under Xvfb, in a window
and full screen with and without a window manager,
driven by real (XTEST) key events, its picture read back from the X server
and its sound recorded through SDL's disk audio driver."""
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

import leftovers
from relay import Relay, read
import picture
import recording
import sound
from relay import read
from xvfb import Xvfb

GAME, REPLAY, RELAY = sys.argv.pop(1), sys.argv.pop(1), sys.argv.pop(1)
RATE = 48000
leftovers.begin("sdl")


def stop(process):
    if process is not None and process.poll() is None:
        process.kill()
        process.wait()


def start_game(x, args, log, **env):
    return subprocess.Popen([GAME] + args, stdout=subprocess.DEVNULL, stderr=log, env=x.env(**env))


def described(game, log):
    """How the game is, for a failure's message."""
    state = "running" if game.poll() is None else f"ended with {game.returncode}"
    log.flush()
    with open(log.name, errors="replace") as f:
        return f"the game is {state}, its standard error: {f.read()[-2000:]!r}"


def game_window(x, game, log):
    """The game's window, or a failure that says how the game is."""
    try:
        return x.window("Flammikorn")
    except AssertionError as failure:
        raise AssertionError(f"{failure}; {described(game, log)}") from None


class SdlDeviceTest(unittest.TestCase):
    def setUp(self):
        self.x = Xvfb()
        self.addCleanup(self.x.close)
        self.dir = tempfile.mkdtemp(prefix="sdl-")
        self.audio = os.path.join(self.dir, "audio.raw")
        self.pictures = os.path.join(self.dir, "pictures")
        os.mkdir(self.pictures)
        self.log = open(os.path.join(self.dir, "stderr.txt"), "w+")
        self.addCleanup(self.log.close)
        self.game = start_game(self.x, ["--window"], self.log, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=self.audio,
                               XDG_PICTURES_DIR=self.pictures)
        self.addCleanup(stop, self.game)
        self.window = game_window(self.x, self.game, self.log)

    def key(self, *names):
        self.x.keys(*names)

    def shot(self, name):
        return self.x.shot(self.window, os.path.join(self.dir, name))

    def expect_screen(self, name, events, seconds=30):
        """Waits until the window shows what the replay tool draws for the same keys."""
        return self.expect_picture(name, picture.replayed(REPLAY, events), seconds)

    def expect_picture(self, name, expected, seconds=30):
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

    def recorded(self, audio):
        with open(audio, "rb") if os.path.exists(audio) else open(os.devnull, "rb") as f:
            return sound.samples_of(f.read())

    def expect_sound(self, audio, events, seconds=30):
        """Waits until the audio file holds the tones the replay tool plays for the same keys
        from its last prompt on, in their order: SDL writes the file a little after the
        picture has changed. Returns the samples."""
        tones = sound.replayed_tones(REPLAY, events)
        last_prompt = max(i for i, (_, hz, length) in enumerate(tones) if round(hz) == 600 and length == 32)
        wanted = sound.listed_sequence(tones[last_prompt:])
        frequencies = {hz for _, hz, _ in tones}
        deadline = time.time() + seconds
        while True:
            samples = self.recorded(audio)
            heard = sound.heard_sequence(samples, RATE, frequencies)
            if sound.holds(heard, wanted):
                return samples
            if time.time() > deadline:
                self.fail(f"the audio file holds {sound.described(heard)} (in quarter ticks), not "
                          f"{sound.described(wanted)} in a row; see {self.dir}")
            time.sleep(0.2)

    def test_a_game_in_a_window(self):
        self.expect_screen("intro", [])
        self.key("j")
        picture.keep_for_readme(self.expect_screen("menu", ["J"]), "window")
        self.key("n", "Return", "i")
        self.expect_screen("game", ["J", "N", "Enter", "I"])
        self.key("2")  # two sticks go, then the computer moves
        after_move = ["J", "N", "Enter", "I", "2"]
        self.expect_screen("after_move", after_move)
        # The prompt (600 Hz for a tick), the person's two sticks (100 Hz for a quarter tick each),
        # the computer's tone (900 Hz) and its sticks.
        samples = self.expect_sound(self.audio, after_move)
        self.assertTrue(sound.prompts(samples, RATE), "a 600 Hz prompt of one clock tick")
        self.key("F1")
        self.assertEqual(self.game.wait(timeout=20), 0, "F1 ends the program the orderly way")

    def test_a_recording_keeps_the_times_and_replays_to_the_same_state(self):
        stop(self.game)
        session = os.path.join(self.dir, "session.txt")
        game = start_game(self.x, ["--window", "--mute", "--record", session], self.log)
        self.addCleanup(stop, game)
        self.window = game_window(self.x, game, self.log)
        sender = recording.KeySender(lambda name: self.x.keys(name, pause=0),
                                     lambda name, earlier: self.x.key_pressed_earlier(self.window, name, earlier))
        press = sender.press
        press("j", 0.6)  # a person's pauses, some of them typed ahead
        press("n", 0.6, earlier=0.4)  # read late (a busy machine): its time is the press's, which its event says
        press("Return", 0.6)
        press("i", 0.6)
        self.expect_screen("prompt", ["J", "N", "Enter", "I"])
        press("1", 0.15)
        press("2", 0)  # typed while the stick goes: taken at the next prompt
        keys = ["J", "N", "Enter", "I", "1", "2"]
        # The window ends where the replay of the recording ends.
        before_f1 = session + ".before-f1"
        deadline = time.time() + 30
        while True:
            with open(session) as f:
                lines = f.read().splitlines()
            events = [line for line in lines if not line.startswith("#")]
            with open(before_f1, "w") as f:
                f.write("\n".join(lines) + "\n")
            if len(events) == len(keys):
                replayed_png = os.path.join(self.dir, "replayed.png")
                subprocess.run([REPLAY, "--script", before_f1, "--png", replayed_png], check=True,
                               capture_output=True, timeout=60)
                share = picture.matching_share(self.shot("last"), picture.read_indexed_png(replayed_png))
                if share > 0.97:
                    break
            if time.time() > deadline:
                self.fail(f"the window never showed the replay of {events}; see {self.dir}")
            time.sleep(0.5)
        self.x.keys("F1")
        self.assertEqual(game.wait(timeout=20), 0)

        with open(session) as f:
            lines = f.read().splitlines()
        self.assertTrue(lines[0].startswith("# Flammikorn "), lines[0])
        self.assertEqual([name.upper() if len(name) == 1 else name for _, name in recording.events(lines)],
                         keys + ["F1"])
        recording.check_times(self, sender, lines)
        # The replay of the recording reaches the state the same keys reach, each taken at the next prompt.
        states = []
        for script in ([REPLAY, "--script", before_f1], [REPLAY, "--"] + keys):
            path = os.path.join(self.dir, f"state{len(states)}.json")
            subprocess.run(script[:1] + ["--state", path] + script[1:], check=True, capture_output=True, timeout=60)
            with open(path) as f:
                state = json.load(f)
            del state["virtual_ms"]
            states.append(state)
        self.assertEqual(states[0], states[1], "the recording's state is the keys' state")
        self.assertEqual(states[0]["sticks_left"], 23 - 1 - 1 - 2 - 2, "the typed-ahead 2 was taken at the next prompt")

    def test_ctrl_f12_saves_the_picture_without_overwriting(self):
        self.expect_screen("intro", [])
        self.key("j")
        self.expect_screen("menu", ["J"])
        expected = os.path.join(self.dir, "menu.png")
        subprocess.run([REPLAY, "--png", expected, "--", "J"], check=True, capture_output=True, timeout=60)
        with open(expected, "rb") as f:
            expected = f.read()
        self.x.keys("ctrl+F12", "ctrl+F12", pause=0.05)  # the same second, mostly
        # The title names the file for two seconds: looked at while the files are waited for.
        saved = "Flammikorn: saved " + self.pictures + "/flammikorn-"
        titles = set()
        deadline = time.time() + 15
        while True:
            titles.add(self.x.xdotool("getwindowname", self.window).stdout.strip())
            shots = sorted(os.listdir(self.pictures))
            whole = []
            for shot in shots:
                with open(os.path.join(self.pictures, shot), "rb") as f:
                    whole.append(f.read() == expected)
            if len(shots) == 2 and all(whole):
                break
            self.assertLess(time.time(), deadline, f"two pictures of the menu expected: {shots}, whole: {whole}")
            time.sleep(0.05)
        for shot in shots:
            self.assertRegex(shot, r"^flammikorn-\d{8}-\d{6}(-2)?\.png$")
        if not any(title.startswith(saved) for title in titles):
            titles.add(self.title_within(lambda t: t.startswith(saved), seconds=2))
        self.assertTrue(any(title.startswith(saved) for title in titles), titles)
        title = self.title_within(lambda t: t == "Flammikorn")
        self.assertEqual(title, "Flammikorn", "the title comes back")
        self.key("F1")
        self.assertEqual(self.game.wait(timeout=20), 0)

    def title_within(self, wanted, seconds=10):
        """The window's title once `wanted` holds for it, or the last one seen after `seconds`."""
        deadline = time.time() + seconds
        while True:
            title = self.x.xdotool("getwindowname", self.window).stdout.strip()
            if wanted(title) or time.time() > deadline:
                return title
            time.sleep(0.1)

    def test_the_volume_sets_the_loudness_and_mute_opens_no_audio(self):
        stop(self.game)
        for args, amplitude in ((["--volume", "100"], 6000), (["--volume", "10"], 600), (["--mute"], None)):
            audio = os.path.join(self.dir, "volume.raw")
            if os.path.exists(audio):
                os.remove(audio)
            game = start_game(self.x, ["--window"] + args, self.log, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=audio)
            self.addCleanup(stop, game)
            self.window = game_window(self.x, game, self.log)
            self.expect_screen("intro", [])
            self.x.keys("j", "n")  # the 60 sticks of the menu click, the next prompt sounds
            self.expect_screen("preset", ["J", "N"])
            deadline = time.time() + 30
            while amplitude is not None and not [length for hz, _, length in sound.stretches(
                    self.recorded(audio), RATE, [sound.CLICK_HZ]) if length >= RATE * sound.CLICK_SECONDS]:
                self.assertLess(time.time(), deadline, f"{args}: no click in the audio file; see {self.dir}")
                time.sleep(0.2)
            samples = self.recorded(audio)
            game.terminate()
            self.assertEqual(game.wait(timeout=20), 0, args)
            if amplitude is None:
                self.assertFalse(os.path.exists(audio), "muted, no audio device is opened")
                continue
            self.assertEqual(max(samples), amplitude, args)

    def test_sigterm_at_the_intro_ends_the_orderly_way(self):
        self.expect_screen("intro", [])
        self.game.terminate()
        self.assertEqual(self.game.wait(timeout=20), 0)


class NetworkWindowTest(unittest.TestCase):
    """A host's window opens at once and shows the room's code while it waits;
    F1 in its menu ends it, and Spieler 2 is told that it left."""

    def test_the_window_opens_while_the_host_waits_and_f1_leaves(self):
        x = Xvfb()
        self.addCleanup(x.close)
        dir = tempfile.mkdtemp(prefix="sdl-net-")
        code_file, out_file = os.path.join(dir, "code"), os.path.join(dir, "out.txt")
        log = open(os.path.join(dir, "stderr.txt"), "w+")
        self.addCleanup(log.close)
        with open(out_file, "w") as out:
            game = subprocess.Popen([GAME, "--window", "--mute", "--host", "--listen", "127.0.0.1:0", "--code-file",
                                     code_file], stdout=out, stderr=log, env=x.env())
        self.addCleanup(stop, game)
        try:
            window = x.window(search=["--name", "^Flammikorn"])
        except AssertionError as failure:
            raise AssertionError(f"{failure}; {described(game, log)}") from None
        deadline = time.time() + 20
        while not read(code_file).endswith("\n"):
            self.assertLess(time.time(), deadline, described(game, log))
            time.sleep(0.05)
        code = read(code_file).strip()
        title = lambda: x.xdotool("getwindowname", window).stdout.strip()
        while f"Raum {code}  warte auf Spieler 2" not in title():
            self.assertLess(time.time(), deadline, f"{title()!r}; {described(game, log)}")
            time.sleep(0.1)
        relay = re.search(r"--relay (ws://\S+)", read(out_file)).group(1)
        guest = subprocess.Popen([REPLAY, "--relay", relay, "--join", code, "--net-log", os.path.join(dir, "guest.log")],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(stop, guest)
        while "Spieler 2 da" not in title():
            self.assertLess(time.time(), deadline + 20, f"{title()!r}; {described(game, log)}")
            time.sleep(0.1)
        x.keys("n", "F1")  # two people: the menu, where F1 quits
        self.assertEqual(game.wait(timeout=20), 0, described(game, log))
        out, err = guest.communicate(timeout=30)
        self.assertEqual(guest.returncode, 0, err)
        with open(os.path.join(dir, "guest.log")) as f:
            self.assertIn("peer 1 gone", f.read())


class FullScreenTest(unittest.TestCase):
    """The default full screen on a 1920 x 1080 display, with a window manager
    and without one, and Alt+Enter to a window (of the default size, and of
    the size --window-size asks for) and back."""

    def setUp(self):
        self.x = Xvfb("1920x1080x24")
        self.addCleanup(self.x.close)
        self.dir = tempfile.mkdtemp(prefix="fullscreen-")

    def start_window_manager(self):
        manager = subprocess.Popen(["openbox"], env=self.x.env(), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.addCleanup(stop, manager)
        # Up once it has named itself and listed the windows it manages: a window mapped
        # while openbox is still starting can stay unmapped for good.
        deadline = time.time() + 30
        while not all(f"{name}(" in subprocess.run(["xprop", "-root", name], env=self.x.env(), capture_output=True,
                                                    text=True).stdout
                      for name in ("_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST")):
            self.assertLess(time.time(), deadline, "openbox did not start")
            time.sleep(0.1)

    def geometry(self):
        info = subprocess.run(["xwininfo", "-id", self.window], env=self.x.env(), capture_output=True, text=True)
        if info.returncode != 0:
            self.fail(f"xwininfo: {info.stderr.strip()}; {described(self.game, self.log)}")
        info = info.stdout
        fields = dict(line.strip().split(": ", 1) for line in info.splitlines() if ": " in line)
        return tuple(int(fields[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))

    def expect(self, name, what, expected, geometry, seconds=20):
        """Waits until the window has `geometry` and `what` ("root" or "window") shows the picture."""
        deadline = time.time() + seconds
        while True:
            try:
                shot = self.x.shot("root" if what == "root" else self.window, os.path.join(self.dir, name))
            except subprocess.CalledProcessError as failure:
                self.fail(f"{name}: {failure}; {described(self.game, self.log)}")
            shown = picture.crop(shot, 240, 0, 1440, 1080) if what == "root" else shot
            share = picture.matching_share(shown, expected)
            if share > 0.97 and self.geometry() == geometry:
                return
            if time.time() > deadline:
                self.fail(f"{name}: {share:.3f} of the pixels match, the window is {self.geometry()}; see {self.dir}")
            time.sleep(0.3)

    def play_full_screen_and_back(self, options=(), window=(960, 720)):
        self.log = open(os.path.join(self.dir, "stderr.txt"), "w+")
        self.addCleanup(self.log.close)
        self.game = start_game(self.x, list(options), self.log, SDL_AUDIODRIVER="dummy")
        self.addCleanup(stop, self.game)
        self.window = game_window(self.x, self.game, self.log)
        expected = picture.replayed(REPLAY, [])
        self.expect("full_screen", "root", expected, (0, 0, 1920, 1080))
        self.assertEqual(self.x.window("Flammikorn"), self.window, "the window keeps the focus")
        subprocess.run(["xdotool", "key", "alt+Return"], env=self.x.env(), check=True, timeout=30)
        deadline = time.time() + 20
        while self.geometry()[2:] != window:
            self.assertLess(time.time(), deadline, f"no window after Alt+Enter: {self.geometry()}")
            time.sleep(0.2)
        self.expect("window", "window", expected, self.geometry())
        subprocess.run(["xdotool", "key", "alt+Return"], env=self.x.env(), check=True, timeout=30)
        self.expect("full_screen_again", "root", expected, (0, 0, 1920, 1080))

    def test_without_a_window_manager(self):
        self.play_full_screen_and_back(["--window-size", "800x600"], (800, 600))

    def test_with_a_window_manager(self):
        self.start_window_manager()
        self.play_full_screen_and_back()


class NetworkStatusTest(unittest.TestCase):
    """A network game's status in the full screen's border below the picture: the guest
    in full screen on a 1920 x 1080 display, the host in a tmux pane."""

    def setUp(self):
        self.x = Xvfb("1920x1080x24")
        self.addCleanup(self.x.close)
        self.dir = tempfile.mkdtemp(prefix="net-status-")
        self.relay = Relay(RELAY)
        self.addCleanup(self.relay.close)
        socket = os.path.join(self.dir, "tmux.sock")
        code_file = os.path.join(self.dir, "code")
        self.addCleanup(subprocess.run, ["tmux", "-S", socket, "kill-server"], capture_output=True, timeout=30)
        host = f"{GAME} --terminal --mute --relay {self.relay.url} --host --code-file {code_file}; sleep 600"
        subprocess.run(["tmux", "-S", socket, "new-session", "-d", "-x", "80", "-y", "25", "sh", "-c", host],
                       check=True, timeout=30, env=dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8"))
        deadline = time.time() + 30
        while not read(code_file).endswith("\n"):
            self.assertLess(time.time(), deadline, "the host made no room")
            time.sleep(0.05)
        self.code = read(code_file).strip()
        self.log = open(os.path.join(self.dir, "stderr.txt"), "w+")
        self.addCleanup(self.log.close)
        self.game = start_game(self.x, ["--mute", "--relay", self.relay.url, "--join", self.code], self.log)
        self.addCleanup(stop, self.game)
        # The title names the room too.
        self.window = self.x.window(search=["--name", f"^Flammikorn: Raum {self.code}"])

    def test_the_status_stands_in_the_border_below_the_picture(self):
        expected = picture.replayed(REPLAY, [])
        grey = (170, 170, 170)
        deadline = time.time() + 30
        # At 1080 rows the status takes a strip of 36 (twice the glyphs' 14 and their margins):
        # the picture is the largest 4:3 above it, 1392 x 1044.
        while True:
            shot = self.x.shot("root", os.path.join(self.dir, "root.png"))
            share = picture.matching_share(picture.crop(shot, 264, 0, 1392, 1044), expected)
            text_rows = [y for y in range(1044, 1080) if any(shot.pixel(x, y) == grey for x in range(0, 1920, 2))]
            if share > 0.97 and text_rows:
                return
            self.assertLess(time.time(), deadline, f"share {share:.3f}, text rows {text_rows[:3]}; see {self.dir}; "
                            f"{described(self.game, self.log)}")
            time.sleep(0.3)

    def test_after_the_relay_came_back_without_the_room_f1_ends_with_the_room_lost_status(self):
        title = lambda: self.x.xdotool("getwindowname", self.window).stdout.strip()
        deadline = time.time() + 30
        while "Spieler 1 da" not in title():
            self.assertLess(time.time(), deadline, f"{title()!r}; {described(self.game, self.log)}")
            time.sleep(0.1)
        # The menu, where F1 quits: the host's N.
        subprocess.run(["tmux", "-S", os.path.join(self.dir, "tmux.sock"), "send-keys", "n"], check=True, timeout=30)
        menu = picture.replayed(REPLAY, ["N"])
        while picture.matching_share(picture.crop(self.x.shot("root", os.path.join(self.dir, "root.png")),
                                                  264, 0, 1392, 1044), menu) < 0.97:
            self.assertLess(time.time(), deadline + 30, f"no menu; see {self.dir}; {described(self.game, self.log)}")
            time.sleep(0.3)
        port = self.relay.port
        self.relay.close()
        self.relay = Relay(RELAY, port=port)  # restarted: the room is gone
        self.addCleanup(self.relay.close)
        while "Den Raum gibt es nicht mehr" not in title():
            self.assertLess(time.time(), deadline + 60, f"{title()!r}; {described(self.game, self.log)}")
            time.sleep(0.1)
        self.x.keys("F1")
        self.assertEqual(self.game.wait(timeout=20), 4, described(self.game, self.log))


if __name__ == "__main__":
    unittest.main()
