#!/usr/bin/env python3
"""Reproducible packages: the build under test and `make deb` in a clone of
the source's last commit, at a path of another length and under another
umask, give the same bytes, for the game's package and the relay's. Where the
source is not its last commit as it stands (changed or added files), or the
build is not a preset's, two clones are built instead."""
import filecmp
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import leftovers

SOURCE, BUILD = sys.argv.pop(1), sys.argv.pop(1)
leftovers.begin("reproducible")
JOBS = os.environ.get("FLAMMIKORN_TEST_JOBS", "2")


def build_package(root, umask, preset="package", cmake_args=""):
    """Clones the source's HEAD into `root` and builds its packages there with
    make deb from `preset`; returns the .debs' paths, sorted."""
    subprocess.run(["git", "clone", "--quiet", "--no-hardlinks", SOURCE, root], check=True, capture_output=True,
                   timeout=120)
    # The package's date comes from the clone's commit, not from the caller.
    env = {k: v for k, v in os.environ.items() if k not in ("SOURCE_DATE_EPOCH", "MAKEFLAGS", "MAKELEVEL")}
    # A limit for a hang: one build took over 600 s on two busy cores running eight tests at once.
    made = subprocess.run(["make", "deb", f"JOBS={JOBS}", f"DEB_PRESET={preset}", f"DEB_CMAKE_ARGS={cmake_args}"],
                          cwd=root, env=env, capture_output=True, text=True, timeout=1800,
                          preexec_fn=lambda: os.umask(int(umask, 8)))
    if made.returncode != 0:
        raise AssertionError(f"make deb at umask {umask} failed:\n{made.stdout[-3000:]}{made.stderr[-3000:]}")
    return sorted(glob.glob(os.path.join(root, "build", preset, "flammikorn*_*.deb")))


def preset_of_build():
    """The configure preset the build under test is of, if it is one's and the
    source is its last commit, nothing changed or added; else None."""
    status = subprocess.run(["git", "-C", SOURCE, "status", "--porcelain"], capture_output=True, text=True)
    if status.returncode != 0 or status.stdout.strip():
        return None
    with open(os.path.join(SOURCE, "CMakePresets.json"), encoding="utf-8") as f:
        presets = {p["name"] for p in json.load(f)["configurePresets"]}
    name = os.path.basename(os.path.normpath(BUILD))
    if name not in presets or os.path.realpath(BUILD) != os.path.realpath(os.path.join(SOURCE, "build", name)):
        return None
    return name


def pack_build_under_test(folder):
    """The build under test's packages, packed as make deb packs them (dated
    by the last commit, under umask 022); their paths, sorted."""
    date = subprocess.run(["git", "-C", SOURCE, "log", "-1", "--format=%ct"], capture_output=True, text=True,
                          check=True).stdout.strip()
    made = subprocess.run(["cpack", "-G", "DEB", "-B", folder, "--config", os.path.join(BUILD, "CPackConfig.cmake")],
                          capture_output=True, text=True, timeout=300, preexec_fn=lambda: os.umask(0o022),
                          env=dict(os.environ, SOURCE_DATE_EPOCH=date))
    if made.returncode != 0:
        raise AssertionError(made.stdout + made.stderr)
    return sorted(glob.glob(os.path.join(folder, "flammikorn*_*.deb")))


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
            preset = preset_of_build()
            if preset:
                # The build under test is one of the two: its tests, which the packages do not hold, left out.
                firsts = pack_build_under_test(os.path.join(scratch, "one"))
                seconds = build_package(os.path.join(scratch, "a-longer-path", "two"), "002", preset,
                                        "-DBUILD_TESTING=OFF")
                origin = f"the build under test ({BUILD}, is it built from the last commit?)"
            else:
                firsts = build_package(os.path.join(scratch, "one"), "022")
                seconds = build_package(os.path.join(scratch, "a-longer-path", "two"), "002")
                origin = "make deb in a first clone"
            self.assertEqual([os.path.basename(d) for d in firsts], [os.path.basename(d) for d in seconds])
            self.assertEqual(len(firsts), 2, "the game's package and the relay's")
            for first, second in zip(firsts, seconds):
                if not filecmp.cmp(first, second, shallow=False):
                    self.fail(os.path.basename(first) + f" of {origin} differs from a clone's in: " +
                              (", ".join(differing_members(first, second, scratch)) or "the archives' own headers"))
                modes = subprocess.run(["dpkg-deb", "--contents", first], capture_output=True, text=True).stdout
                self.assertEqual([line for line in modes.splitlines() if line.startswith("d") and
                                  not line.startswith("drwxr-xr-x")], [], "folders other than 0755")
        finally:
            shutil.rmtree(scratch)


if __name__ == "__main__":
    unittest.main()
