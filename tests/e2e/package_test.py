#!/usr/bin/env python3
"""The Debian packages, the game's and the relay's: built with CPack from the
build, checked by lintian, and (as root, on a Debian machine) the game's
installed with apt-get, played from its installed paths and removed again
without a trace."""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import leftovers

BUILD = sys.argv.pop(1)
leftovers.begin("package")
APP_ID = "de.flammikorn.flammikorn"


def run(*args, **kwargs):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=300, **kwargs)


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="package-")
        made = run("cpack", "-G", "DEB", "-B", cls.dir, "--config", os.path.join(BUILD, "CPackConfig.cmake"))
        if made.returncode != 0:
            raise RuntimeError(made.stdout + made.stderr)
        cls.deb = glob.glob(os.path.join(cls.dir, "flammikorn_*.deb"))[0]
        cls.relay_deb = glob.glob(os.path.join(cls.dir, "flammikorn-relay_*.deb"))[0]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def field(self, name, deb=None):
        return run("dpkg-deb", "--field", deb or self.deb, name).stdout.strip()

    def test_the_control_fields(self):
        self.assertEqual(self.field("Package"), "flammikorn")
        self.assertEqual(self.field("Section"), "games")
        self.assertEqual(self.field("Version"), "1.0.0-1")
        depends = self.field("Depends")
        for library in ("libsdl2-2.0-0", "libncursesw6", "libpng16-16", "libwebp7", "libc6"):
            self.assertIn(library, depends)
        description = self.field("Description").split("\n")
        self.assertGreater(len(description), 3, "a synopsis and a real description")
        self.assertEqual(description[0], "faithful re-creation of the matchstick game Hölzer")

    def test_the_relay_needs_only_the_c_and_cpp_runtimes(self):
        self.assertEqual(self.field("Package", self.relay_deb), "flammikorn-relay")
        self.assertEqual(self.field("Version", self.relay_deb), "1.0.0-1")
        depends = [d.split()[0] for d in self.field("Depends", self.relay_deb).split(", ")]
        self.assertEqual(sorted(depends), ["libc6", "libgcc-s1", "libstdc++6"])
        self.assertEqual(self.field("Description", self.relay_deb).split("\n")[0],
                         "relay server for network games of Flammikorn")
        files = {line.split()[-1].lstrip(".") for line in run("dpkg-deb", "--contents", self.relay_deb).stdout.splitlines()}
        self.assertIn("/usr/games/flammikorn-relay", files)
        self.assertIn("/usr/share/man/man6/flammikorn-relay.6.gz", files)
        self.assertEqual(len([f for f in files if f.endswith("/systemd/system/flammikorn-relay.service")]), 1)
        game_files = {line.split()[-1].lstrip(".") for line in run("dpkg-deb", "--contents", self.deb).stdout.splitlines()}
        self.assertEqual({f for f in files & game_files if not f.endswith("/")}, set(), "files in both packages")

    def test_lintian_finds_nothing(self):
        # The ITP bug that the first upload closes is filed with that upload.
        found = run("lintian", "--pedantic", "--fail-on", "error,warning,info,pedantic",
                    "--suppress-tags", "initial-upload-closes-no-bugs", self.deb, self.relay_deb)
        findings = [line for line in found.stdout.splitlines() if line[:2] in ("E:", "W:", "I:", "P:")]
        self.assertEqual(findings, [])
        self.assertEqual(found.returncode, 0, found.stdout + found.stderr)

    def test_the_files_are_where_debian_keeps_them(self):
        files = {line.split()[-1].lstrip(".") for line in run("dpkg-deb", "--contents", self.deb).stdout.splitlines()}
        for path in ("/usr/games/flammikorn", "/usr/games/flammikorn-replay", "/usr/share/doc/flammikorn/changelog.Debian.gz",
                     f"/usr/share/applications/{APP_ID}.desktop", f"/usr/share/metainfo/{APP_ID}.metainfo.xml",
                     f"/usr/share/icons/hicolor/48x48/apps/{APP_ID}.png", "/usr/share/man/man6/flammikorn.6.gz",
                     "/usr/share/doc/flammikorn/copyright",
                     "/usr/share/bash-completion/completions/flammikorn"):
            self.assertIn(path, files)

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("apt-get"), "installing needs root and apt-get")
    def test_apt_installs_and_removes_it(self):
        if run("dpkg-query", "-W", "flammikorn").returncode == 0:
            self.skipTest("flammikorn is installed on this machine already; not touching it")
        listed = run("dpkg-deb", "--contents", self.deb).stdout.splitlines()
        files = [line.split()[-1].lstrip(".") for line in listed if not line.startswith("d")]
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        try:
            installed = run("apt-get", "install", "-y", self.deb, env=env)
            self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
            with tempfile.TemporaryDirectory() as cwd:
                played = run("/usr/games/flammikorn-replay", "--text", "t.txt", "N", "N", cwd=cwd)
                self.assertEqual(played.returncode, 0, played.stderr)
            self.assertEqual(run("man", "-w", "6", "flammikorn").stdout.strip(), "/usr/share/man/man6/flammikorn.6.gz")
            self.assertEqual(run("/usr/games/flammikorn", "--version").stdout, "flammikorn 1.0.0\n")
        finally:
            removed = run("apt-get", "remove", "-y", "flammikorn", env=env)
        self.assertEqual(removed.returncode, 0, removed.stdout + removed.stderr)
        self.assertEqual([f for f in files if os.path.lexists(f)], [], "files left behind")
        self.assertNotEqual(run("dpkg-query", "-W", "-f=${Status}", "flammikorn").stdout, "install ok installed")


if __name__ == "__main__":
    unittest.main()
