#!/usr/bin/env python3
"""The release binaries carry the hardening Debian builds games with, read from
their ELF headers, dynamic symbols and code; what leaves no mark in a binary
(stack clash protection) is read from the compile commands."""
import json
import subprocess
import sys
import unittest

BUILD = sys.argv.pop(1)
BINARIES = sys.argv[1:]
del sys.argv[1:]


def readelf(*args):
    return subprocess.run(["readelf", "-W"] + list(args), capture_output=True, text=True, check=True).stdout


class HardeningTest(unittest.TestCase):
    def test_every_binary(self):
        checks = [
            ("PIE", lambda b: "DYN (Position-Independent Executable" in readelf("-h", b)),
            ("full RELRO: a RELRO segment", lambda b: "GNU_RELRO" in readelf("-l", b)),
            ("full RELRO: bound now", lambda b: "BIND_NOW" in readelf("-d", b) or " NOW" in readelf("-d", b)),
            ("stack protector", lambda b: "__stack_chk_fail" in readelf("--dyn-syms", b)),
            ("fortified calls", lambda b: "_chk@" in readelf("--dyn-syms", b).replace("__stack_chk_fail@", "")),
            ("endbr64 landing pads (the ELF has no CET note: crt1.o lacks it)", lambda b: "endbr64" in subprocess.run(
                ["objdump", "-d", "--no-show-raw-insn", "--disassemble=main", b],
                capture_output=True, text=True, check=True).stdout.split("<main>:", 1)[1][:200]),
        ]
        for binary in BINARIES:
            for name, check in checks:
                with self.subTest(binary=binary, check=name):
                    self.assertTrue(check(binary), f"{binary} lacks {name}")

    def test_every_translation_unit_is_compiled_hardened(self):
        with open(f"{BUILD}/compile_commands.json") as f:
            commands = json.load(f)
        self.assertTrue(commands)
        for entry in commands:
            for flag in ("-fstack-protector-strong", "-fstack-clash-protection", "-fcf-protection"):
                self.assertIn(flag, entry["command"], entry["file"])


if __name__ == "__main__":
    unittest.main()
