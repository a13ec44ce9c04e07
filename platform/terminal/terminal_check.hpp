#pragma once
// Whether the game can play in the terminal it was started from, asked before
// curses takes the screen (which would exit on a terminal type it does not know).
#include <optional>
#include <string>

namespace platform {

// Why the game cannot play on standard input and output, if it cannot: they
// are no terminal, or TERM names no terminal type that can place the cursor.
std::optional<std::string> terminal_problem();

// Whether terminfo describes the terminal type `name`.
bool terminal_type_exists(const std::string& name);
// The colours terminfo gives the terminal type `name` (0 for none or an unknown type).
int terminal_type_colours(const std::string& name);

// Whether the current terminal's line-drawing set (terminfo's acsc) has
// `letter`; ncurses draws a stand-in (# for the block) where it has not.
bool line_drawing_has(char letter);

}  // namespace platform
