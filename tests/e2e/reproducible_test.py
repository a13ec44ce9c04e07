#!/usr/bin/env python3
"""Reproducible packages: `make deb` in two clones of the source's last commit,
at paths of different lengths and under different umasks, gives the same
bytes, for the game's package and the relay's."""
import filecmp
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import leftovers

SOURCE = sys.argv.pop(1)
leftovers.begin("reproducible")
JOBS = os.environ.get("FLAMMIKORN_TEST_JOBS", "2")


def build_package(root, umask):
    """Clones the source's HEAD into `root` and builds its packages there; returns the .debs' paths, sorted."""
    subprocess.run(["git", "clone", "--quiet", "--no-hardlinks", SOURCE, root], check=True, capture_output=True,
                   timeout=120)
    # The package's date comes from the clone's commit, not from the caller.
    env = {k: v for k, v in os.environ.items() if k not in ("SOURCE_DATE_EPOCH", "MAKEFLAGS", "MAKELEVEL")}
    # A limit for a hang: one build took over 600 s on two busy cores running eight tests at once.
    made = subprocess.run(["bash", "-c", f"umask {umask} && make deb JOBS={JOBS}"], cwd=root, env=env,
                          capture_output=True, text=True, timeout=1800)
    if made.returncode != 0:
        raise AssertionError(f"make deb at umask {umask} failed:\n{made.stdout[-3000:]}{made.stderr[-3000:]}")
    return sorted(glob.glob(os.path.join(root, "build", "package", "flammikorn*_*.deb")))


def differing_members(first, second, scratch):
    """The package's files whose bytes or modes differ, to name in a failure."""
    trees = []
    for deb, name in ((first, "a"), (second, "b")):
        tree = os.path.join(scratch, name)
        subprocess.run(["dpkg-deb", "-R", deb, tree], check=True)
        trees.append(tree)
    differ = []
    for folder, _, files in os.walk(trees[0]):
        for entry in [folder] + [os.path.join(folder, f) for f in files]:
            other = trees[1] + entry[len(trees[0]):]
            if not os.path.lexists(other) or os.lstat(entry).st_mode != os.lstat(other).st_mode or (
                    os.path.isfile(entry) and not filecmp.cmp(entry, other, shallow=False)):
                differ.append(entry[len(trees[0]):] or "/")
    return differ


class ReproducibleTest(unittest.TestCase):
    def test_two_builds_give_the_same_bytes(self):
        if subprocess.run(["git", "-C", SOURCE, "rev-parse", "HEAD"], capture_output=True).returncode != 0:
            self.skipTest("the source is not a git checkout")
        scratch = tempfile.mkdtemp(prefix="reproducible-")
        try:
            firsts = build_package(os.path.join(scratch, "one"), "022")
            seconds = build_package(os.path.join(scratch, "a-longer-path", "two"), "002")
            self.assertEqual([os.path.basename(d) for d in firsts], [os.path.basename(d) for d in seconds])
            self.assertEqual(len(firsts), 2, "the game's package and the relay's")
            for first, second in zip(firsts, seconds):
                if not filecmp.cmp(first, second, shallow=False):
                    self.fail(os.path.basename(first) + " differs in: " +
                              (", ".join(differing_members(first, second, scratch)) or "the archives' own headers"))
                modes = subprocess.run(["dpkg-deb", "--contents", first], capture_output=True, text=True).stdout
                self.assertEqual([line for line in modes.splitlines() if line.startswith("d") and
                                  not line.startswith("drwxr-xr-x")], [], "folders other than 0755")
        finally:
            shutil.rmtree(scratch)


if __name__ == "__main__":
    unittest.main()
