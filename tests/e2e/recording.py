"""A recording (--record) held against the keys as they were sent."""
import re
import time

# Each time is the one since the key before, to the millisecond: within two frames (60 Hz)
# of the time between the two keys' sending, with room for a loaded machine's delay in
# reading one of them. Times since the start would be off by whole seconds.
SLACK_MS = 2 * 1000 / 60 + 100


class KeySender:
    """Sends keys through `send` (one key name each) and keeps when each was pressed; `send_earlier`
    (a key name, seconds) sends one whose events say it was pressed that long before it is sent."""

    def __init__(self, send, send_earlier=None):
        self.send = send
        self.send_earlier = send_earlier
        self.sent = []  # the monotonic times before and after each press

    def press(self, name, pause=0.0, earlier=0.0):
        before = time.monotonic()
        if earlier:
            self.send_earlier(name, earlier)
        else:
            self.send(name)
        self.sent.append((before - earlier, time.monotonic() - earlier))
        time.sleep(pause)


def events(lines):
    """(milliseconds, key name) of each key line of a recording."""
    found = [re.fullmatch(r"\+(\d+) (\S+)", line) for line in lines if not line.startswith(("#", "flags:"))]
    if not all(found):
        raise AssertionError(f"not a key line: {lines}")
    return [(int(m[1]), m[2]) for m in found]


def check_times(test, sender, lines):
    """Asserts that each recorded key after the first came when it was sent."""
    recorded = events(lines)
    test.assertGreaterEqual(len(recorded), len(sender.sent), lines)
    for i in range(1, len(sender.sent)):
        shortest = 1000 * (sender.sent[i][0] - sender.sent[i - 1][1])
        longest = 1000 * (sender.sent[i][1] - sender.sent[i - 1][0])
        written, name = recorded[i]
        test.assertTrue(shortest - SLACK_MS <= written <= longest + SLACK_MS,
                        f"key {i + 1} ({name}): +{written} ms written, sent {shortest:.0f} to {longest:.0f} ms "
                        f"after the key before; {lines}")
