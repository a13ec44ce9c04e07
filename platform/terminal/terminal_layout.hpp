#pragma once
// Where the console's 80 x 25 cells stand in a terminal of any size: centred
// on black in a larger one, and in a terminal of 24 rows with one row left
// out that is empty at that moment (row 25 when it is empty, otherwise the
// lowest empty one), so that every screen of the game still shows all of it.
#include "console/screen.hpp"

namespace platform {

struct TerminalLayout {
  bool fits = false;    // false: the terminal is too small for this picture
  int left = 0;         // terminal column of console column 1 (0-based)
  int top = 0;          // terminal row of console row 1 (0-based)
  int left_out = 0;     // the console row not shown (1..25), or 0
  bool operator==(const TerminalLayout&) const = default;

  // The terminal row (0-based) of console row `row`; only for rows shown.
  int terminal_row(int row) const { return top + row - 1 - (left_out != 0 && row > left_out ? 1 : 0); }
};

// Whether a console row shows nothing at all.
bool row_is_empty(const console::ScreenPicture& picture, int row);

// The layout of `picture` in a terminal of `rows` x `columns` cells.
TerminalLayout terminal_layout(const console::ScreenPicture& picture, int rows, int columns);

}  // namespace platform
