/*
 * Tries the richer variants of the terminal's entry in turn, direct colour first, and falls back
 * to TERM unchanged.
 */
#include "platform/terminal/terminal_type.hpp"

namespace platform {

std::string chosen_terminal_type(std::string_view term, std::string_view colourterm, int reported_colours,
                                 const TerminfoLookup& terminfo) {
  const std::string named(term);
  // Without a dash, find gives npos and the whole name stays; "xterm-256color" becomes "xterm".
  const std::string base(term.substr(0, term.find('-')));
  if (colourterm == "truecolor" || colourterm == "24bit") {
    if (const std::string direct = base + "-direct"; terminfo.exists(direct)) return direct;
  }
  if (reported_colours >= 256 && terminfo.colours(named) < 256) {
    if (const std::string more = base + "-256color"; terminfo.exists(more)) return more;
  }
  return named;
}

}  // namespace platform
