#!/usr/bin/env python3
"""The installed game: `cmake --install` into a temporary DESTDIR, the installed
flammikorn-replay run from there, and every installed file checked the way
Debian's tools check them."""
import gzip
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

import picture

import leftovers

BUILD = sys.argv.pop(1)
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
leftovers.begin("install")
APP_ID = "de.flammikorn.flammikorn"
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)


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

    def test_the_source_packages_own_tests_pass(self):
        # What autopkgtest runs against the installed packages, here against this install.
        for name in ("replay", "relay"):
            with self.subTest(test=name):
                run = subprocess.run([os.path.join(SOURCE, "debian", "tests", name)], capture_output=True, text=True,
                                     timeout=60, env=dict(os.environ, FLAMMIKORN_GAMES=self.path("games")))
                self.assertEqual((run.returncode, run.stderr), (0, ""), run.stdout)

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

    def test_the_icons_are_drawn_for_their_size(self):
        for size in ICON_SIZES:
            with self.subTest(size=size):
                width, _, rgba = picture.read_rgba_png(
                    self.path("share", "icons", "hicolor", f"{size}x{size}", "apps", APP_ID + ".png"))
                alpha = [rgba[i + 3] for i in range(0, len(rgba), 4)]
                rows = [alpha[y * width:(y + 1) * width] for y in range(width)]
                shown = [y for y, row in enumerate(rows) if max(row) == 255]
                self.assertGreaterEqual(shown[-1] - shown[0] + 1, size * 0.9, "the sticks fill the square's height")
                # Three matches, apart from each other, through the middle of their bodies.
                middle = "".join("#" if a == 255 else "." for a in rows[size * 2 // 3])
                self.assertEqual(len([run for run in middle.split(".") if run]), 3, middle)
                if size <= 48:
                    self.assertEqual([a for a in alpha if a not in (0, 255)], [], "whole pixels only")
        svg = ElementTree.parse(self.path("share", "icons", "hicolor", "scalable", "apps", APP_ID + ".svg")).getroot()
        self.assertEqual(svg.tag, "{http://www.w3.org/2000/svg}svg")
        self.assertEqual(len(svg.findall("{http://www.w3.org/2000/svg}path")), 2, "the heads and the bodies")

    def test_the_metainfo_is_valid(self):
        metainfo = self.path("share", "metainfo", APP_ID + ".metainfo.xml")
        check = subprocess.run(["appstreamcli", "validate", "--pedantic", "--no-net", metainfo], capture_output=True,
                               text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        # appstreamcli before 1.0 knows <developer> not yet, 1.0 deprecates the <developer_name> before it.
        self.assertEqual([line for line in check.stdout.splitlines() if line[:2] in ("E:", "W:", "I:", "P:")
                          and not line.endswith(": unknown-tag developer")], [])
        tree = ElementTree.parse(metainfo).getroot()
        lang = "{http://www.w3.org/XML/1998/namespace}lang"
        for tag in ("summary", "description/p", "releases/release/description/p"):
            self.assertIn("de", [e.get(lang) for e in tree.findall(tag)], f"{tag} in German")
        self.assertIsNone(tree.find("developer_name"), "appstream 1.0 wants <developer>")
        self.assertTrue(tree.find("developer").get("id"))
        self.assertTrue(tree.findtext("developer/name"))
        # The test builds give a home page, as they give the pictures' place.
        self.assertRegex(tree.findtext("url[@type='homepage']"), r"^https://[^/]+\.invalid/")
        rating = tree.find("content_rating")
        self.assertEqual(rating.get("type"), "oars-1.1")
        self.assertEqual({e.text for e in rating}, {"none"})
        self.assertGreaterEqual(len(rating), 27, "every attribute of OARS 1.1")
        # Where the build knows where the pictures are published (the test builds do), each shows with its caption.
        shots = tree.findall("screenshots/screenshot")
        for shot in shots:
            picture_name = shot.findtext("image").rsplit("/", 1)[1]
            self.assertTrue(os.path.exists(os.path.join(SOURCE, "docs", "pictures", picture_name)), picture_name)
            self.assertEqual({e.get(lang) for e in shot.findall("caption")}, {None, "de"})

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

    def test_bash_completes_options_files_and_events(self):
        cases = [  # (words before the cursor, the word at it, expected matches, options asked of readline)
            (["flammikorn"], "--v", ["--version", "--volume"], []),
            (["flammikorn", "--record"], "my", ["my file.keys"], ["-o filenames"]),
            (["flammikorn", "--record"], "m", ["maps/", "my file.keys"], ["-o filenames"]),
            (["flammikorn", "--record"], "maps/", ["maps/deep/", "maps/x y.keys"], ["-o filenames"]),
            (["flammikorn", "--volume"], "", [], []),
            (["flammikorn-replay"], "--p", ["--png"], []),
            (["flammikorn-replay", "--script"], "my", ["my file.keys"], ["-o filenames"]),
            (["flammikorn-replay", "--max-ms"], "", [], []),
            (["flammikorn-replay", "J", "N"], "E", ["End", "Enter", "Esc"], []),
            (["flammikorn-replay", "--", "J"], "F1", ["F1", "F10", "F11", "F12"], []),
            (["flammikorn-replay", "J"], "sh", ["shot:"], ["-o nospace"]),
        ]
        completions = self.path("share", "bash-completion", "completions")
        with tempfile.TemporaryDirectory() as cwd:
            os.makedirs(os.path.join(cwd, "maps", "deep"))
            for name in ("my file.keys", "other.txt", os.path.join("maps", "x y.keys")):
                open(os.path.join(cwd, name), "w").close()
            for before, cur, matches, asked in cases:
                with self.subTest(line=" ".join(before + [cur])):
                    program = before[0]
                    words = " ".join(shlex.quote(word) for word in before + [cur])
                    # compopt works only while readline completes; here it notes what it was asked.
                    script = (f"asked=(); compopt() {{ asked+=(\"$*\"); }}; source {completions}/{program}; "
                              f"COMP_WORDS=({words}); COMP_CWORD={len(before)}; _{program.replace('-', '_')}; "
                              "printf '%s\\n' \"${COMPREPLY[@]}\"; echo ---; printf '%s\\n' \"${asked[@]}\"")
                    out = subprocess.run(["bash", "--norc", "-c", script], capture_output=True, text=True, timeout=10,
                                         cwd=cwd)
                    self.assertEqual(out.stderr, "")
                    got, _, calls = out.stdout.partition("---\n")
                    self.assertEqual(sorted(filter(None, got.split("\n"))), matches)
                    self.assertEqual(list(filter(None, calls.split("\n"))), asked)

    def test_the_documents_are_in_the_doc_folder(self):
        docs = sorted(os.listdir(self.path("share", "doc", "flammikorn")))
        self.assertEqual(docs, ["README.gz", "changelog.Debian.gz", "copyright"])
        self.assertEqual(sorted(os.listdir(self.path("share", "doc", "flammikorn-relay"))),
                         ["changelog.Debian.gz", "copyright"])
        with gzip.open(self.path("share", "doc", "flammikorn", "README.gz"), "rt", encoding="utf-8") as f:
            readme = f.read()
        # For players: how to start and play, nothing about building, and only what is installed named.
        for needed in ("flammikorn --window", "flammikorn --terminal", "F1", "Ctrl+F12", "--record"):
            self.assertIn(needed, readme)
        for foreign in ("make ", "cmake", "http", ".md", "docs/"):
            self.assertNotIn(foreign, readme)
        for page in re.findall(r"man 6 (\S+)", readme):
            self.assertTrue(os.path.exists(self.path("share", "man", "man6", page + ".6.gz")), page)
        with open(self.path("share", "doc", "flammikorn", "copyright"), encoding="utf-8") as f:
            self.assertTrue(f.readline().startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/"))


if __name__ == "__main__":
    unittest.main()
