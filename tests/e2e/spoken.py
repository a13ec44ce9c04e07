"""A blind player's game against the computer, played by what the game says:
flammikorn-replay --speech gives the sentences for the keys so far, and the
player picks the next key from the last of them, as a person listening would.
A key the intro refuses first; round 1: the player begins and wins by the
residue rule, after one refused move; round 2: the computer begins and wins;
then the player quits."""
import os
import re
import subprocess
import tempfile

MOVE_PROMPT = re.compile(r"Spieler 1 ist am Zug: (\d+) H\S+, höchstens (\d+) nehmen$")


def replayed_speech(replay, keys):
    """The sentences flammikorn-replay --speech writes for `keys`: (text, urgent) pairs."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "speech.txt")
        subprocess.run([replay, "--speech", path, "--"] + keys, check=True, capture_output=True, timeout=60)
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    return [(line[1:], True) if line.startswith("!") else (line, False) for line in lines]


def next_key(said, keys):
    """The key a listening player presses after the sentences `said`, or None when done."""
    rounds = sum(1 for _, urgent in said if urgent)
    last = said[-1][0]
    if last.startswith("Flammikorn."):
        return "J" if keys else "D"  # D first: the intro takes only J or N
    if last == "Nur J oder N":
        return "J"
    if last.startswith("N für ein normales Spiel"):
        return "N" if rounds < 2 else "Q"
    if last.startswith("Normales Spiel"):
        return "Enter"
    if last.startswith("Wer soll beginnen"):
        return "I" if rounds == 0 else "D"
    move = MOVE_PROMPT.search(last)
    if move:
        if "9" not in keys:
            return "9"  # refused: more than the rule allows
        sticks, most = int(move.group(1)), 3
        take = (sticks - 1) % (most + 1)
        return str(take if take > 0 else 1)
    return None


def play(replay, said_so_far, press, seconds=30):
    """Plays the whole game: waits (through `said_so_far(expected, seconds)`) until the
    game under test has said what the replay says for the keys so far, then presses the
    next key with `press(key)`. Returns the keys and the sentences."""
    keys = []
    while True:
        expected = replayed_speech(replay, keys)
        said_so_far(expected, seconds)
        key = next_key(expected, keys)
        if key is None:
            raise AssertionError(f"no key for {expected[-1][0]!r}")
        press(key)
        keys.append(key)
        if key == "Q":
            return keys, replayed_speech(replay, keys)
