#pragma once
// The picture's characters for a terminal whose locale is not UTF-8: what
// the locale's character set has stays as it is (Latin-1 has the umlauts),
// line drawing and blocks come from the terminal's alternate character set,
// umlauts without a form of their own are spelt out (ae, oe, ss), and
// anything else becomes ASCII. Where the line-drawing set has no block,
// a block is a space in its colour, so that a stick is solid either way. A spelt umlaut takes two columns; the row
// gives the column back at its next double space, or at its end.
#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "console/screen.hpp"
#include "platform/terminal/terminal_cells.hpp"

namespace platform {

struct NarrowCell {
  wchar_t character = L' ';  // shown as is, unless `line_drawing`
  char line_drawing = 0;     // an alternate character set letter ('q' is ─, '0' a block), or 0
  bool solid = false;        // a space all in the foreground colour
  std::uint8_t foreground = 7;
  std::uint8_t background = 0;
  bool blink = false;
  bool operator==(const NarrowCell&) const = default;
};

using Representable = std::function<bool(char32_t)>;

// Whether the locale's character set has `ch`.
bool locale_has(char32_t ch);
using NarrowRow = std::array<NarrowCell, console::kColumns>;

// One console row as the 80 terminal columns a narrow locale shows.
NarrowRow narrow_row(std::span<const TerminalCell, console::kColumns> cells, const Representable& representable,
                     bool block_in_line_drawing);

}  // namespace platform
