#!/usr/bin/env python3
"""The Debian source package: dpkg-buildpackage builds source and binary
packages from debian/ in a copy of the tree, lintian finds no error or warning
in them, and the binary package holds what make deb's does and plays."""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import leftovers

SOURCE, BUILD = sys.argv.pop(1), sys.argv.pop(1)
leftovers.begin("source_package")
JOBS = os.environ.get("FLAMMIKORN_TEST_JOBS", "2")


def run(*args, **kwargs):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=600, **kwargs)


def copy_tree(target):
    """The source's files without its build folders: what git knows, or all but build/."""
    listed = run("git", "-C", SOURCE, "ls-files", "-z", "--cached", "--others", "--exclude-standard")
    if listed.returncode != 0:
        shutil.copytree(SOURCE, target, ignore=shutil.ignore_patterns("build", "obj-*"))
        return
    for name in filter(None, listed.stdout.split("\0")):
        if os.path.isfile(os.path.join(SOURCE, name)):
            os.makedirs(os.path.dirname(os.path.join(target, name)), exist_ok=True)
            shutil.copy2(os.path.join(SOURCE, name), os.path.join(target, name))


def contents(deb):
    """(mode, path) of every entry in the package's data."""
    listed = run("dpkg-deb", "--contents", deb).stdout.splitlines()
    return sorted((line.split()[0], line.split()[-1]) for line in listed if line.split()[-1] != "./")


class SourcePackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="source-package-")
        tree = os.path.join(cls.dir, "flammikorn")
        copy_tree(tree)
        env = dict(os.environ, DEB_BUILD_OPTIONS=f"parallel={JOBS}")
        # It writes its results into the folder above the tree.
        cls.built = run("dpkg-buildpackage", "-us", "-uc", cwd=tree, env=env)
        cls.changes = glob.glob(os.path.join(cls.dir, "flammikorn_*.changes"))
        cls.deb = glob.glob(os.path.join(cls.dir, "flammikorn_*.deb"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def setUp(self):
        self.assertEqual(self.built.returncode, 0, self.built.stdout[-3000:] + self.built.stderr[-3000:])
        self.assertEqual((len(self.changes), len(self.deb)), (1, 1))

    def test_source_and_binary_packages_are_built(self):
        for pattern in ("flammikorn_*.dsc", "flammikorn_*.tar.xz", "flammikorn_*_*.deb"):
            self.assertTrue(glob.glob(os.path.join(self.dir, pattern)), pattern)
        with open(glob.glob(os.path.join(self.dir, "flammikorn_*.dsc"))[0], encoding="utf-8") as f:
            self.assertIn("Format: 3.0 (native)", f.read())

    def test_lintian_finds_no_error_or_warning(self):
        found = run("lintian", "--fail-on", "error,warning", self.changes[0])
        findings = [line for line in found.stdout.splitlines() if line[:2] in ("E:", "W:")]
        self.assertEqual(findings, [])
        self.assertEqual(found.returncode, 0, found.stdout + found.stderr)

    def test_the_package_names_the_font_it_carries(self):
        field = run("dpkg-deb", "--field", self.deb[0], "Built-Using").stdout.strip()
        self.assertRegex(field, r"^console-data \(= [^)]+\)$")

    def test_it_holds_what_make_deb_holds_and_plays(self):
        quick = os.path.join(self.dir, "cpack")
        made = run("cpack", "-G", "DEB", "-B", quick, "--config", os.path.join(BUILD, "CPackConfig.cmake"))
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        quick_deb = glob.glob(os.path.join(quick, "flammikorn_*.deb"))[0]
        self.assertEqual(contents(self.deb[0]), contents(quick_deb))
        for field in ("Package", "Version", "Architecture", "Maintainer", "Section", "Priority", "Description"):
            self.assertEqual(run("dpkg-deb", "--field", self.deb[0], field).stdout,
                             run("dpkg-deb", "--field", quick_deb, field).stdout, field)
        root = os.path.join(self.dir, "unpacked")
        subprocess.run(["dpkg-deb", "-x", self.deb[0], root], check=True)
        played = run(os.path.join(SOURCE, "debian", "tests", "replay"),
                     env=dict(os.environ, FLAMMIKORN_GAMES=os.path.join(root, "usr", "games")))
        self.assertEqual(played.returncode, 0, played.stdout + played.stderr)


if __name__ == "__main__":
    unittest.main()
