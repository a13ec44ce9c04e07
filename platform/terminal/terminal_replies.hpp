#pragma once
// What a terminal says about itself: whether it draws sixel graphics and how
// many pixels it has. The questions go out together, the primary device
// attributes last: every terminal answers that one, and answers come in order.
#include <string>
#include <string_view>

namespace platform {

// Text area in pixels (CSI 14 t), cell size (CSI 16 t), sixel graphics size
// and colour registers (XTSMGRAPHICS), the colours it has (XTGETTCAP "Co",
// and whether palette entry 130 exists: OSC 4 asks, never sets), primary
// device attributes (DA1).
inline constexpr std::string_view kTerminalQuestions =
    "\x1b[14t\x1b[16t\x1b[?2;1;0S\x1b[?1;1;0S\x1bP+q436f\x1b\\\x1b]4;130;?\x1b\\\x1b[c";

struct TerminalReplies {
  bool answered = false;  // the device attributes came: nothing more will
  bool sixel = false;     // they name sixel graphics (attribute 4)
  int area_width = 0;     // pixels of the text area, where the terminal said
  int area_height = 0;
  int cell_width = 0;  // pixels of one cell, where it said
  int cell_height = 0;
  int sixel_width = 0;  // the largest sixel image it takes, where it said
  int sixel_height = 0;
  int colour_registers = 0;  // sixel colour registers, where it said
  int colours = 0;           // colours of its palette, where it said (or has entry 130: 256)
  std::string typed;  // bytes that answered nothing: keys typed meanwhile
};

// Reads the replies in `bytes`, all that has come so far.
TerminalReplies read_replies(std::string_view bytes);

}  // namespace platform
