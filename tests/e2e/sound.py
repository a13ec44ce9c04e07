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


def sign_runs(samples):
    """(sign, start, length) of each run of samples of one sign: the half periods of a square wave."""
    runs, start = [], 0
    for i in range(1, len(samples) + 1):
        if i == len(samples) or (samples[i] > 0) - (samples[i] < 0) != (samples[start] > 0) - (samples[start] < 0):
            runs.append(((samples[start] > 0) - (samples[start] < 0), start, i - start))
            start = i
    return runs


def prompts(samples, rate):
    """Stretches of one clock tick of 600 Hz, alone or straight after another tone:
    (start, length) of each run of about 66 half periods of 600 Hz."""
    half = rate / 1200
    found, group = [], []
    for sign, start, length in sign_runs(samples) + [(0, len(samples), 0)]:
        if sign != 0 and abs(length - half) <= 1.5:
            group.append((start, length))
            continue
        if group and abs(len(group) - 2 * 33) <= 2:
            found.append((group[0][0], group[-1][0] + group[-1][1] - group[0][0]))
        group = []
    return [f for f in found if abs(f[1] / rate - PROMPT_SECONDS) < 0.003]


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
