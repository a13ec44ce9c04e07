/*
 * Fits the picture to the terminal, giving up one empty row only when the terminal is exactly one
 * row short.
 */
#include "platform/terminal/terminal_layout.hpp"

#include "platform/terminal/terminal_cells.hpp"

namespace platform {

bool row_is_empty(const console::ScreenPicture& picture, int row) {
  for (int column = 1; column <= console::kColumns; ++column) {
    const TerminalCell cell = terminal_cell(picture, row, column);
    // A blank on a coloured background is still visible, so its row counts as used.
    if (cell.glyph != U' ' || cell.background != 0) return false;
  }
  return true;
}

TerminalLayout terminal_layout(const console::ScreenPicture& picture, int rows, int columns) {
  TerminalLayout layout;
  if (columns < console::kColumns || rows < console::kRows - 1) return layout;
  if (rows == console::kRows - 1) {
    for (int row = console::kRows; row >= 1 && layout.left_out == 0; --row) {
      if (row_is_empty(picture, row)) layout.left_out = row;
    }
    if (layout.left_out == 0) return layout;
  }
  const int shown = layout.left_out != 0 ? console::kRows - 1 : console::kRows;
  layout.fits = true;
  // An odd spare cell goes to the right or bottom: 83 columns give left = 1.
  layout.left = (columns - console::kColumns) / 2;
  layout.top = (rows - shown) / 2;
  return layout;
}

}  // namespace platform
