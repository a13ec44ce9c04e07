#pragma once
// Bytes to and from the terminal outside curses: sixel images and the
// start-up questions.
#include <string_view>

#include "platform/terminal/terminal_replies.hpp"

namespace platform {

// Writes all of `bytes` to standard output; false when the terminal has gone.
bool write_all(std::string_view bytes);

// Asks the terminal what it can do and waits up to `wait_ms` for the answers,
// with echo and line editing off meanwhile (curses has not started yet);
// keys typed meanwhile come back in `typed`.
TerminalReplies ask_terminal(int wait_ms);

// The cell size in pixels from the kernel, where the terminal tells it (xterm, foot do).
bool cell_size_from_kernel(int& width, int& height);

}  // namespace platform
