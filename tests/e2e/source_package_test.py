#!/usr/bin/env python3
"""The Debian source package: make dist's tarball of the last commit repeats
byte for byte; dpkg-buildpackage builds the source package and both binary
packages from it, running the unit tests; lintian finds no error or warning
in them, and they hold what make deb's do and play."""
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
PACKAGES = ("flammikorn", "flammikorn-relay")


def run(*args, **kwargs):
    # A limit for a hang, not for speed: dpkg-buildpackage with its tests on a small, busy builder takes long.
    return subprocess.run(list(args), capture_output=True, text=True, timeout=1800, **kwargs)


def make_dist(clone, umask):
    """make dist in `clone` under `umask`; the tarball's path."""
    env = {k: v for k, v in os.environ.items() if k not in ("SOURCE_DATE_EPOCH", "MAKEFLAGS", "MAKELEVEL")}
    made = run("bash", "-c", f"umask {umask} && make dist", cwd=clone, env=dict(env, TZ="Pacific/Kiritimati"))
    if made.returncode != 0:
        raise AssertionError(made.stdout + made.stderr)
    return glob.glob(os.path.join(clone, "build", "flammikorn-*.tar.xz"))[0]


def contents(deb):
    """(mode, path) of every entry in the package's data."""
    listed = run("dpkg-deb", "--contents", deb).stdout.splitlines()
    return sorted((line.split()[0], line.split()[-1]) for line in listed if line.split()[-1] != "./")


class SourcePackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="source-package-")
        clone = os.path.join(cls.dir, "flammikorn")
        subprocess.run(["git", "clone", "--quiet", "--no-hardlinks", SOURCE, clone], check=True, capture_output=True,
                       timeout=120)
        cls.tarball = make_dist(clone, "022")
        with open(cls.tarball, "rb") as f:
            cls.tarball_bytes = f.read()
        cls.again = make_dist(clone, "077")
        name = os.path.basename(cls.tarball)  # flammikorn-VERSION.tar.xz
        cls.version = name[len("flammikorn-"):-len(".tar.xz")]
        shutil.copy(cls.tarball, os.path.join(cls.dir, f"flammikorn_{cls.version}.orig.tar.xz"))
        # As the README says: in the git tree, beside the tarball; the results go into the folder above.
        cls.built = run("dpkg-buildpackage", "-us", "-uc", cwd=clone,
                        env=dict(os.environ, DEB_BUILD_OPTIONS=f"parallel={JOBS}"))
        cls.changes = glob.glob(os.path.join(cls.dir, "flammikorn_*.changes"))
        cls.debs = {p: glob.glob(os.path.join(cls.dir, f"{p}_*.deb")) for p in PACKAGES}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def setUp(self):
        self.assertEqual(self.built.returncode, 0, self.built.stdout[-3000:] + self.built.stderr[-3000:])
        self.assertEqual(len(self.changes), 1)
        self.assertEqual({p: len(d) for p, d in self.debs.items()}, {p: 1 for p in PACKAGES})

    def test_the_release_tarball_repeats_and_its_files_have_fixed_owners_and_modes(self):
        with open(self.again, "rb") as f:
            self.assertEqual(f.read(), self.tarball_bytes, "make dist twice gave different bytes")
        listed = run("tar", "--numeric-owner", "-tvJf", self.tarball).stdout.splitlines()
        self.assertEqual({line.split()[1] for line in listed}, {"0/0"})
        self.assertEqual({line.split()[0] for line in listed}, {"drwxr-xr-x", "-rw-r--r--", "-rwxr-xr-x"})
        names = [line.split()[-1] for line in listed]
        self.assertTrue(all(n.startswith(f"flammikorn-{self.version}/") for n in names))
        self.assertIn(f"flammikorn-{self.version}/CMakeLists.txt", names)
        self.assertEqual([n for n in names if n.startswith(f"flammikorn-{self.version}/debian")], [])

    def test_the_source_package_is_quilt_from_the_tarball_with_a_debian_revision(self):
        dsc = glob.glob(os.path.join(self.dir, "flammikorn_*.dsc"))[0]
        with open(dsc, encoding="utf-8") as f:
            text = f.read()
        self.assertIn("Format: 3.0 (quilt)", text)
        self.assertIn(f"Version: {self.version}-1", text)
        self.assertIn(f"flammikorn_{self.version}.orig.tar.xz", text)
        self.assertIn(f"flammikorn_{self.version}-1.debian.tar.xz", text)

    def test_the_unit_tests_ran_in_the_build(self):
        self.assertRegex(self.built.stdout, r"100% tests passed, 0 tests failed out of [1-9]")
        self.assertNotIn("e2e.", self.built.stdout)

    def test_lintian_finds_no_error_or_warning(self):
        # The ITP bug that the first upload closes is filed with that upload;
        # Debian 12's lintian knows Standards-Version only up to 4.6.2.
        found = run("lintian", "--fail-on", "error,warning", "--suppress-tags",
                    "initial-upload-closes-no-bugs,newer-standards-version", self.changes[0])
        findings = [line for line in found.stdout.splitlines() if line[:2] in ("E:", "W:")]
        self.assertEqual(findings, [])
        self.assertEqual(found.returncode, 0, found.stdout + found.stderr)

    def test_the_game_names_the_font_it_carries(self):
        field = run("dpkg-deb", "--field", self.debs["flammikorn"][0], "Built-Using").stdout.strip()
        self.assertRegex(field, r"^console-data \(= [^)]+\)$")

    def test_the_relays_unit_is_installed_but_not_enabled(self):
        deb = self.debs["flammikorn-relay"][0]
        units = [line.split()[-1] for line in run("dpkg-deb", "--contents", deb).stdout.splitlines()
                 if line.endswith("/systemd/system/flammikorn-relay.service")]
        self.assertEqual(len(units), 1)
        scripts = os.path.join(self.dir, "relay-control")
        subprocess.run(["dpkg-deb", "-e", deb, scripts], check=True)
        with open(os.path.join(scripts, "postinst"), encoding="utf-8") as f:
            postinst = f.read()
        # It enables the unit again on upgrades only where it was enabled (debian-installed), never at first.
        self.assertIn("deb-systemd-helper debian-installed 'flammikorn-relay.service'", postinst)
        self.assertIn("deb-systemd-helper update-state 'flammikorn-relay.service'", postinst)

    def test_they_hold_what_make_deb_holds_and_play(self):
        quick = os.path.join(self.dir, "cpack")
        made = run("cpack", "-G", "DEB", "-B", quick, "--config", os.path.join(BUILD, "CPackConfig.cmake"))
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        for package in PACKAGES:
            with self.subTest(package=package):
                deb = self.debs[package][0]
                quick_deb = glob.glob(os.path.join(quick, f"{package}_*.deb"))[0]
                self.assertEqual(contents(deb), contents(quick_deb))
                for field in ("Package", "Version", "Architecture", "Maintainer", "Section", "Priority", "Description",
                              "Suggests", "Breaks", "Replaces"):
                    self.assertEqual(run("dpkg-deb", "--field", deb, field).stdout,
                                     run("dpkg-deb", "--field", quick_deb, field).stdout, field)
        root = os.path.join(self.dir, "unpacked")
        subprocess.run(["dpkg-deb", "-x", self.debs["flammikorn"][0], root], check=True)
        played = run(os.path.join(SOURCE, "debian", "tests", "replay"),
                     env=dict(os.environ, FLAMMIKORN_GAMES=os.path.join(root, "usr", "games")))
        self.assertEqual(played.returncode, 0, played.stdout + played.stderr)


if __name__ == "__main__":
    unittest.main()
