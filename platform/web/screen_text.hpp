#pragma once
// The screen's text rows as UTF-8 lines, for assistive technology: what a
// reader of the screen would read, without frame lines, shades, blocks, the
// sticks' heads or cells drawn over in the graphics mode.
#include <array>
#include <cstddef>

#include "console/screen.hpp"

namespace platform {

// Room for every row at three bytes a cell, its line end, and a closing NUL.
inline constexpr std::size_t kScreenTextBytes = console::kRows * (console::kColumns * 3 + 1) + 1;

// Writes one line per row (spaces at its end left out) and a NUL; returns `out`'s data.
const char* screen_text(const console::ScreenPicture& screen, std::array<char, kScreenTextBytes>& out);

}  // namespace platform
