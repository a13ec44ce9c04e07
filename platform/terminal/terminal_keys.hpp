#pragma once
// ncurses' key codes and characters as the PC's key presses.
#include <optional>

#include "console/input.hpp"

namespace platform {

// A key ncurses decoded into a KEY_* code.
std::optional<console::KeyPress> pc_key_from_curses_code(int code);
// A character as typed (wide; code page 437 letters such as ä included).
std::optional<console::KeyPress> pc_key_from_character(unsigned int ch);
// Esc followed at once by `next`: Alt and a letter, or nothing when it is
// the start of an escape sequence ncurses did not know.
std::optional<console::KeyPress> pc_key_after_escape(unsigned int next);

}  // namespace platform
