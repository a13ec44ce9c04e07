"""Finding the game's tones in recorded 16-bit mono samples."""
import os
import struct
import subprocess
import tempfile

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


PIT_HZ = 1193182
CLICK_HZ = 1193182 / 11931


def stretches(samples, rate, frequencies):
    """The recording as runs of one tone each, (hz, start, length), hz one of
    `frequencies`. The speaker's square wave keeps its phase from one tone to
    the next, so a tone that follows another without a gap shares a half
    period with it: such a half period is split between the two where it most
    likely changed, and silence ends a run."""
    halves = [(hz, rate / (2 * hz)) for hz in frequencies]
    lowest = min(frequencies)

    def tone_of(length):
        return next((hz for hz, half in halves if abs(length - half) <= 1.5), None)

    runs = sign_runs(samples)
    tones = [tone_of(length) if sign != 0 else None for sign, _, length in runs]
    # A part of a longer half period can look like a whole one of a higher tone: a
    # higher tone counts only where two of its half periods follow each other.
    for i, hz in enumerate(tones):
        if hz is not None and hz != lowest and hz not in tones[max(0, i - 1):i] + tones[i + 1:i + 2]:
            tones[i] = None

    found = []  # [hz, start, end] with whole half periods, then widened by the shared ones
    pending = None  # a half period of no known tone: (start, length, the run before it was sound)
    for (sign, start, length), hz in zip(runs, tones):
        if hz is not None and found and found[-1][0] == hz and found[-1][2] == start:
            found[-1][2] = start + length
            continue
        if hz is not None:
            run = [hz, start, start + length]
            if pending is not None:
                shared_start, shared_length, after_sound = pending
                own = min(shared_length, rate / (2 * hz))
                if after_sound and found and found[-1][2] == shared_start:
                    before = min(shared_length, rate / (2 * found[-1][0]))
                    # Somewhere between what each tone can own of it: the middle.
                    low, high = max(0, shared_length - own), min(before, shared_length)
                    cut = shared_start + round((low + high) / 2)
                    found[-1][2] = cut
                    run[1] = cut
                else:
                    run[1] = shared_start + shared_length - round(own)
            found.append(run)
            pending = None
            continue
        if sign == 0:
            if pending is not None and pending[2] and found and found[-1][2] == pending[0]:
                found[-1][2] += min(pending[1], round(rate / (2 * found[-1][0])))
            pending = None
        else:
            ends_a_tone = bool(found) and found[-1][2] == start
            pending = (start, length, ends_a_tone)
    if pending is not None and pending[2] and found and found[-1][2] == pending[0]:
        found[-1][2] += min(pending[1], round(rate / (2 * found[-1][0])))
    return [(hz, start, end - start) for hz, start, end in found]


def quarter_ticks(length, rate):
    """How many quarter ticks `length` samples are, or None when it is not close to a whole number of them."""
    count = round(length / (rate * CLICK_SECONDS))
    return count if count and abs(length - count * rate * CLICK_SECONDS) < 0.2 * rate * CLICK_SECONDS else None


def clicks(samples, rate, frequencies=(CLICK_HZ,)):
    """Quarter ticks of 100 Hz, (start, length) each, found also where one
    runs on from another tone without a gap; a 100 Hz stretch of n quarter
    ticks gives n clicks. `frequencies` are the recording's other tones (the
    tone list says which), so that their half periods are told apart."""
    found = []
    for hz, start, length in stretches(samples, rate, set(frequencies) | {CLICK_HZ}):
        count = quarter_ticks(length, rate) if hz == CLICK_HZ else None
        for i in range(count or 0):
            found.append((round(start + i * length / count), round(length / count)))
    return found


def replayed_tones(replay, events):
    """The tones flammikorn-replay's tone list has for `events`: (start_tick, hz, length_ticks) each,
    hz as the divisor makes it."""
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "tones.csv")
        subprocess.run([replay, "--tones", path, "--"] + list(events), check=True, capture_output=True, timeout=60)
        with open(path) as f:
            lines = f.read().split()
    if lines[0] != "start_tick,divisor,hz,length_ticks":
        raise ValueError("unexpected tone list: " + lines[0])
    return [(int(tick), PIT_HZ / int(divisor), int(length))
            for tick, divisor, _, length in (line.split(",") for line in lines[1:])]


def merged(sequence):
    """(hz, quarter ticks) pairs with neighbours of one tone taken together: whether a
    short gap falls between two clicks depends on the machine's timing, not on the game."""
    out = []
    for hz, count in sequence:
        if out and out[-1][0] == hz and hz is not None:
            out[-1] = (hz, out[-1][1] + count)
        else:
            out.append((hz, count))
    return out


def listed_sequence(tones):
    """The tones of a tone list (replayed_tones) in order, as merged (hz, quarter ticks)."""
    return merged((hz, length / 8) for _, hz, length in tones)


def heard_sequence(samples, rate, frequencies):
    """The tones of the recording in order, as merged (hz, quarter ticks); a stretch of a
    tone that is no whole number of quarter ticks (cut off, or still being written) is (None, 1)."""
    heard = []
    for hz, _, length in stretches(samples, rate, frequencies):
        count = quarter_ticks(length, rate)
        heard.append((hz, count) if count is not None else (None, 1))
    return merged(heard)


def holds(heard, wanted):
    """Whether `wanted` stands in `heard`, one after another."""
    return any(heard[i:i + len(wanted)] == wanted for i in range(len(heard) - len(wanted) + 1))


def described(sequence):
    return ", ".join(f"{'?' if hz is None else round(hz)} Hz x {count:g}" for hz, count in sequence)
