"""What the benchmarks share: a time limit on every child process, figures
kept with all their samples, runs interleaved with a peer's so that the
machine's load falls on both alike, and the report: one table, and the same
as JSON for tools/compare-bench.py.

Each benchmark script adds its figures and calls save(NAME); report.py puts
the parts of one run together. Figures are printed, never judged.
"""
import json
import os
import signal
import statistics
import subprocess
import time

RUNS = int(os.environ.get("BENCH_RUNS", "11"))
LIMIT = 120  # seconds any child may take unless told otherwise
OUT = os.environ.get("BENCH_OUT", os.path.join("build", "bench"))

_figures = []


class Failed(Exception):
    """A measurement that gave no figure; its text stands in the table."""


def outcome(returncode, seconds=None):
    if seconds is not None:
        return f"failed (timed out after {seconds:.0f} s)"
    return f"failed (signal {-returncode})" if returncode < 0 else f"failed (exit status {returncode})"


def run(args, timeout=LIMIT, check=True, **options):
    """subprocess.run with a time limit; a crash, a time-out or (with check)
    an exit status other than 0 raises Failed with what happened."""
    options.setdefault("capture_output", True)
    options.setdefault("text", True)
    try:
        result = subprocess.run(args, timeout=timeout, **options)
    except subprocess.TimeoutExpired as e:  # run() has killed it by its own id
        raise Failed(outcome(None, timeout)) from e
    if result.returncode < 0 or (check and result.returncode != 0):
        raise Failed(outcome(result.returncode))
    return result


class Child:
    """A process started for a measurement in a process group of its own,
    which is ended by its id when the measurement is over or when its time
    limit has passed (so that whatever it started ends with it)."""

    def __init__(self, args, timeout=LIMIT, **options):
        self.timeout = timeout
        self.deadline = time.monotonic() + timeout
        self.process = subprocess.Popen(args, start_new_session=True, **options)
        self.pid = self.process.pid

    def alive(self):
        """Whether it still runs; Failed once its time is up."""
        if self.process.poll() is not None:
            return False
        if time.monotonic() > self.deadline:
            self.end()
            raise Failed(outcome(None, self.timeout))
        return True

    def wait(self):
        """Its exit status, within its time limit."""
        try:
            return self.process.wait(timeout=max(self.deadline - time.monotonic(), 0))
        except subprocess.TimeoutExpired as e:
            self.end()
            raise Failed(outcome(None, self.timeout)) from e

    def end(self):
        if self.process.poll() is None:
            self._signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:  # dosbox does not end on SIGTERM
                self._signal(signal.SIGKILL)
                self.process.wait()
        self._signal(signal.SIGKILL)  # what it left behind in its group
        return self.process.returncode

    def _signal(self, number):
        try:
            os.killpg(self.pid, number)
        except ProcessLookupError:
            pass

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.end()


def interleaved(measures, runs=RUNS):
    """{name: [sample or Failed text]} from calling each measure once a round,
    in turn, `runs` rounds."""
    samples = {name: [] for name in measures}
    for _ in range(runs):
        for name, measure in measures.items():
            try:
                samples[name].append(float(measure()))
            except Failed as e:
                samples[name].append(str(e))
    return samples


def numbers(samples):
    return [s for s in samples if isinstance(s, (int, float))]


def add(section, name, program, samples=None, unit="ms", text=None, peer=None, better="lower"):
    """A figure: its samples (one number, or many of interleaved runs) or a
    text only. With `peer`, the program whose figure of the same name in the
    same section this one is compared with."""
    if samples is not None and not isinstance(samples, list):
        samples = [samples]
    figure = {"section": section, "name": name, "program": program, "unit": unit, "better": better}
    if samples is not None:
        values = numbers(samples)
        figure["samples"] = values
        failures = [s for s in samples if not isinstance(s, (int, float))]
        if failures:
            figure["failures"] = failures
        if values:
            figure.update(median=statistics.median(values), min=min(values), max=max(values))
    if text is not None:
        figure["text"] = text
    if peer is not None:
        figure["peer"] = peer
    _figures.append(figure)
    return figure


def save(part):
    """Writes this script's figures as one part of the run's report."""
    folder = os.path.join(OUT, "parts")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, part.replace(" ", "_") + ".json"), "w") as f:
        json.dump(_figures, f, indent=1)


def number_text(value, unit):
    return f"{value:.3g}" if abs(value) < 10 else f"{value:,.1f}" if abs(value) < 1000 else f"{value:,.0f}"


def cell(figure):
    """How the table shows one figure: median [min..max] unit (n runs)."""
    if "median" not in figure:
        failures = figure.get("failures")
        return figure.get("text") or (failures[0] if failures else "-")
    unit = figure["unit"]
    shown = number_text(figure["median"], unit)
    if len(figure["samples"]) > 1:
        shown += f" [{number_text(figure['min'], unit)}..{number_text(figure['max'], unit)}]"
    shown += f" {unit}".rstrip()
    if len(figure["samples"]) > 1:
        shown += f" (n={len(figure['samples'])})"
    if figure.get("failures"):
        shown += f", {len(figure['failures'])} {figure['failures'][0]}"
    return shown


def ratios(figures):
    """Adds each figure's ratio to its peer's of the same run, median to median."""
    by_key = {(f["section"], f["name"], f["program"]): f for f in figures}
    for f in figures:
        peer = by_key.get((f["section"], f["name"], f.get("peer")))
        if peer and "median" in f and peer.get("median"):
            f["ratio"] = f["median"] / peer["median"]


def table(figures):
    """The report's one table, as text."""
    rows = [("section", "figure", "program", "median [min..max]", "ratio to peer")]
    for f in figures:
        ratio = f"{f['ratio']:.2f}x {f['peer']}" if "ratio" in f else ""
        rows.append((f["section"], f["name"], f["program"], cell(f), ratio))
    widths = [min(max(len(r[i]) for r in rows), 60) for i in range(len(rows[0]))]
    lines = ["  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip() for r in rows]
    lines.insert(1, "  ".join("-" * w for w in widths))
    return "\n".join(lines)
