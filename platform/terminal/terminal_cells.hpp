#pragma once
// What one terminal cell shows for one text cell of the console: text cells
// as their characters, graphics cells as a quadrant block in two colours.
#include <cstdint>
#include <span>

#include "console/screen.hpp"

namespace platform {

struct TerminalCell {
  char32_t glyph = U' ';
  std::uint8_t foreground = 7;  // palette colours 0..15
  std::uint8_t background = 0;
  bool blink = false;
  bool operator==(const TerminalCell&) const = default;
};

TerminalCell terminal_cell(const console::ScreenPicture& picture, int row, int column);

// Spaces on black look the same in any foreground; each takes the one
// curses writes it cheapest in: in a gap of at most `short_gap` cells after
// text on black that text's (no colour change), elsewhere black, curses' own
// blank, which a cleared screen needs no byte for. After a cell a drawing
// made (`drawn`), which may go in a later frame, black too.
void blend_blanks(std::span<TerminalCell> row, std::span<const bool> drawn, int short_gap);

}  // namespace platform
