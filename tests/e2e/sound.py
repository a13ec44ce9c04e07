"""Finding the game's tones in recorded 16-bit mono samples."""
import struct

PROMPT_SECONDS = 32 * 2048 / 1193182  # one clock tick
CLICK_SECONDS = 8 * 2048 / 1193182    # a quarter tick


def samples_of(raw):
    return struct.unpack("<%dh" % (len(raw) // 2), raw[:len(raw) // 2 * 2])


def segments(samples, rate):
    """(start, length) of each run of sound; gaps under 2 ms do not split a run."""
    found, start, last = [], None, None
    for i, s in enumerate(samples):
        if s != 0:
            if start is None:
                start = i
            elif i - last > rate // 500:
                found.append((start, last - start + 1))
                start = i
            last = i
    if start is not None:
        found.append((start, last - start + 1))
    return found


def rising_edges(samples):
    return sum(1 for a, b in zip(samples, samples[1:]) if a <= 0 < b)


def prompts(samples, rate):
    """Runs that are one clock tick of 600 Hz."""
    return [s for s in segments(samples, rate) if abs(s[1] / rate - PROMPT_SECONDS) < 0.003
            and abs(rising_edges(samples[s[0]:s[0] + s[1]]) - 33) <= 1]


def clicks(samples, rate):
    """Runs that are a quarter tick of 100 Hz: about 13.7 ms, opening with a 5 ms half period."""
    found = []
    for start, length in segments(samples, rate):
        if abs(length / rate - CLICK_SECONDS) >= 0.002:
            continue
        half = next((i for i in range(length) if samples[start + i] <= 0), length)
        if abs(half / rate - 0.005) < 0.0005:
            found.append((start, length))
    return found
