#pragma once
// The terminfo entry curses draws with. TERM names the terminal, but often
// for less than it has: Debian's xterm sets TERM=xterm (8 colours) and has
// 256. Where the terminal says it has 256 colours, TERM's "-256color"
// variant serves (the same terminal with more colours, so nothing else
// changes); with COLORTERM promising 24-bit colour, its "-direct" variant.
// Either only where terminfo has it; otherwise TERM as it is.
#include <functional>
#include <string>
#include <string_view>

namespace platform {

struct TerminfoLookup {
  std::function<bool(const std::string&)> exists;
  std::function<int(const std::string&)> colours;  // terminfo's "colors" of an entry
};

// `reported_colours`: what the terminal said it has, 0 for nothing.
std::string chosen_terminal_type(std::string_view term, std::string_view colourterm, int reported_colours,
                                 const TerminfoLookup& terminfo);

}  // namespace platform
