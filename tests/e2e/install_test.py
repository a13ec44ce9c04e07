#!/usr/bin/env python3
"""The installed game: `cmake --install` into a temporary DESTDIR, the installed
flammikorn-replay run from there, and every installed file checked the way
Debian's tools check them."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD = sys.argv.pop(1)
APP_ID = "de.flammikorn.flammikorn"
ICON_SIZES = (16, 32, 48, 64, 128, 256)


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="install-")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", "/usr", "--strip"], check=True, capture_output=True,
                       env=dict(os.environ, DESTDIR=cls.root), timeout=120)
        cls.usr = os.path.join(cls.root, "usr")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)

    def path(self, *parts):
        return os.path.join(self.usr, *parts)

    def test_the_installed_replay_tool_plays_a_script(self):
        # From a folder of its own, so that nothing can come from the build tree.
        with tempfile.TemporaryDirectory() as cwd:
            run = subprocess.run([self.path("games", "flammikorn-replay"), "--text", "screen.txt", "J", "N"],
                                 capture_output=True, text=True, cwd=cwd, timeout=60)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertRegex(run.stdout, r"^waiting \d+\n$")
            with open(os.path.join(cwd, "screen.txt"), encoding="utf-8") as f:
                self.assertIn("3  aus  23", f.read())

    def test_the_binaries_are_in_the_games_folder(self):
        for name in ("flammikorn", "flammikorn-relay", "flammikorn-replay"):
            binary = self.path("games", name)
            self.assertTrue(os.access(binary, os.X_OK), binary)
            version = subprocess.run([binary, "--version"], capture_output=True, text=True, timeout=10)
            self.assertEqual(version.stdout, f"{name} 1.0.0\n")

    def test_the_desktop_entry_is_valid_and_finds_its_program_and_icon(self):
        entry = self.path("share", "applications", APP_ID + ".desktop")
        check = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        self.assertEqual((check.returncode, check.stdout + check.stderr), (0, ""))
        with open(entry, encoding="utf-8") as f:
            fields = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        self.assertEqual(fields["Exec"], "/usr/games/flammikorn")
        self.assertEqual(fields["Categories"], "Game;BoardGame;")
        self.assertIn("Comment[de]", fields)
        self.assertIn("GenericName[de]", fields)
        for size in ICON_SIZES:
            icon = self.path("share", "icons", "hicolor", f"{size}x{size}", "apps", fields["Icon"] + ".png")
            with open(icon, "rb") as f:
                header = f.read(24)
            self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n", icon)
            self.assertEqual((int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")), (size, size))

    def test_the_metainfo_is_valid(self):
        metainfo = self.path("share", "metainfo", APP_ID + ".metainfo.xml")
        check = subprocess.run(["appstreamcli", "validate", "--no-net", metainfo], capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)

    def test_the_man_pages_render_without_warnings_and_list_every_option(self):
        for name in ("flammikorn", "flammikorn-relay", "flammikorn-replay"):
            page = self.path("share", "man", "man6", name + ".6.gz")
            text = subprocess.run(f"gzip -dc {page} | groff -ww -man -Tutf8 -P-cbou", shell=True, capture_output=True,
                                  text=True, env=dict(os.environ, LC_ALL="C.UTF-8"))
            self.assertEqual(text.stderr, "", name)
            shown = text.stdout.replace("\u2010", "-").replace("\u2212", "-")
            for section in ("NAME", "SYNOPSIS", "OPTIONS", "EXIT STATUS"):
                self.assertIn(section, shown, name)
            usage = subprocess.run([self.path("games", name), "--help"], capture_output=True, text=True).stdout
            options = [line.split()[0] for line in usage.splitlines()[1:]]
            self.assertTrue(options)
            for option in options:
                self.assertIn(option, shown, f"{name}: {option} is in --help but not in the man page")

    def test_bash_completes_the_options(self):
        completion = self.path("share", "bash-completion", "completions", "flammikorn-replay")
        script = f'source {completion}; COMP_WORDS=(flammikorn-replay --p); COMP_CWORD=1; ' \
                 f'_flammikorn_replay; echo "${{COMPREPLY[@]}}"'
        out = subprocess.run(["bash", "-c", script], capture_output=True, text=True, timeout=10)
        self.assertEqual(out.stdout.strip(), "--png")

    def test_the_documents_are_in_the_doc_folder(self):
        docs = sorted(os.listdir(self.path("share", "doc", "flammikorn")))
        self.assertEqual(docs, ["README.md", "changelog.gz", "copyright"])
        with open(self.path("share", "doc", "flammikorn", "copyright"), encoding="utf-8") as f:
            self.assertTrue(f.readline().startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/"))


if __name__ == "__main__":
    unittest.main()
