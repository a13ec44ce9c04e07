#!/usr/bin/env python3
"""tools/compare-bench.py on two benchmark reports: the ratios of the figures
both have, better or worse by each figure's own sense, and a clear message
for files that are not reports."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

TOOL = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "tools",
                                                                "compare-bench.py")


def figure(name, median, better="lower", unit="ms"):
    return {"section": "s", "name": name, "program": "p", "unit": unit, "better": better, "median": median}


class CompareBenchTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="compare-bench-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", self.dir], check=True))

    def report(self, name, content):
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write(content if isinstance(content, str) else json.dumps({"figures": content}))
        return path

    def compare(self, *paths):
        return subprocess.run([sys.executable, TOOL, *paths], capture_output=True, text=True, timeout=30)

    def test_ratios_of_the_figures_both_runs_have(self):
        old = self.report("old.json", [figure("start", 40), figure("speed", 100, "higher", "x"),
                                       figure("gone", 1), figure("same", 10)])
        new = self.report("new.json", [figure("start", 20), figure("speed", 50, "higher", "x"),
                                       figure("same", 10.1), {"section": "s", "name": "text", "program": "p"}])
        result = self.compare(old, new)
        self.assertEqual(result.returncode, 0, result.stderr)
        rows = {line.split()[1]: line.split() for line in result.stdout.splitlines()[1:] if line.startswith("s ")}
        self.assertEqual(rows["start"][-2:], ["0.50x", "better"])
        self.assertEqual(rows["speed"][-2:], ["0.50x", "worse"], "a speed is better higher")
        self.assertEqual(rows["same"][-1], "1.01x", "within 5 %: neither")
        self.assertNotIn("gone", rows)
        self.assertIn("in one run only", result.stdout)

    def test_files_that_are_not_reports(self):
        good = self.report("good.json", [figure("start", 40)])
        cases = {"missing": os.path.join(self.dir, "none.json"), "not json": self.report("bad.json", "{"),
                 "no figures": self.report("empty.json", "{}"), "figures not a list": self.report("odd.json", '{"figures": 3}')}
        for what, path in cases.items():
            with self.subTest(what):
                result = self.compare(good, path)
                self.assertEqual(result.returncode, 1)
                self.assertTrue(result.stderr.startswith(f"compare-bench.py: {path} is not a benchmark's figures.json"),
                                result.stderr)
        result = self.compare(good)
        self.assertEqual((result.returncode, result.stderr.split(":")[0]), (1, "usage"))


if __name__ == "__main__":
    unittest.main()
