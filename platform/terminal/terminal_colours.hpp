#pragma once
// The sixteen colours of the console in a terminal: with 8 or 16 colours as
// the terminal's own ANSI colours (bright ones bold where there are only 8),
// with 256 as the palette entries nearest the EGA's (so brown stays brown),
// with 24-bit colour exactly. The terminal's own palette is never changed.
#include <cstdint>

#include "console/palette.hpp"

namespace platform {

enum class ColourDepth { none, eight, sixteen, palette256, direct };

// What a terminal offers: its colours and pairs as ncurses counts them, and
// whether colour numbers are 24-bit RGB values.
ColourDepth colour_depth(int colours, int pairs, bool direct_rgb);

// The terminal colour number that shows palette colour `index` (0..15); at
// depth eight the bright half shows as the dark colour (drawn bold).
int terminal_colour(int index, ColourDepth depth);

// The entry of the xterm 256-colour palette (16..255) nearest to `colour`.
int nearest_256(console::Rgb colour);

// The colour pair for a foreground and background (0..15), from 1 on.
int colour_pair(int foreground, int background, ColourDepth depth);

}  // namespace platform
