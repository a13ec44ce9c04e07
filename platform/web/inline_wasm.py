#!/usr/bin/env python3
"""Writes the game's WebAssembly as scripts for the page: JavaScript strings
of its bytes, each byte the character of that code (U+0000..U+00FF), only
those escaped that a string in an HTML script may not hold as they are.
Compressed by the web host they are a fifth smaller than the same bytes in
base64. They come in scripts of CHUNK bytes each, so that the page's part
that receives them (wasm_loader.js) decodes and compiles each piece while the
next still arrives; not many, since the browser's parser lets a frame pass
after each script, which on a slow phone cost more than the overlap won
(32 KB pieces started the game sooner than 8 KB ones). Each byte is first shifted by the amount that makes the
strings shortest: WebAssembly is mostly zeros and small codes, which would
otherwise need escapes.

    inline_wasm.py GAME.wasm OUT.html
"""
import sys
from collections import Counter

CHUNK = 32768
ESCAPED = {0x00: "\\x00", 0x0A: "\\n", 0x0D: "\\r", 0x22: '\\"', 0x3C: "\\x3c", 0x5C: "\\\\"}


def main():
    source, target = sys.argv[1], sys.argv[2]
    with open(source, "rb") as f:
        data = f.read()
    if data[:4] != b"\0asm":
        sys.exit(f"inline_wasm: {source} is no WebAssembly module")
    counts = Counter(data)

    def characters(shift):
        return [ESCAPED.get((b + shift) & 0xFF, chr((b + shift) & 0xFF)) for b in range(256)]

    def length(shift):
        table = characters(shift)
        return sum(n * len(table[b].encode("utf-8")) for b, n in counts.items())

    shift = min(range(256), key=length)
    table = characters(shift)
    starts = range(0, len(data), CHUNK)
    with open(target, "w", encoding="utf-8", newline="\n") as f:
        f.write("<!-- The game's WebAssembly, one byte a character, shifted (wasm_loader.js). -->\n")
        for start in starts:
            text = "".join(table[b] for b in data[start:start + CHUNK])
            last = "true" if start == starts[-1] else "false"
            f.write(f'<script>flammikornWasm("{text}", {shift}, {last});</script>\n')


if __name__ == "__main__":
    main()
