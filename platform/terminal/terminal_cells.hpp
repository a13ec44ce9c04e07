#pragma once
// What one terminal cell shows for one text cell of the console: text cells
// as their characters, graphics cells as a quadrant block in two colours.
#include <cstdint>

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

// Whether two cells look the same: a space shows only its background.
inline bool looks_alike(const TerminalCell& a, const TerminalCell& b) {
  return a == b || (a.glyph == U' ' && b.glyph == U' ' && a.background == b.background && a.blink == b.blink);
}

}  // namespace platform
