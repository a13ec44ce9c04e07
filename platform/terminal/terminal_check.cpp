/*
 * Questions the standard streams and terminfo. The check before the start stops at the first
 * obstacle it finds, while the lookups by type name load that type briefly and then put the
 * current one back. The line-drawing query reads whichever type is current, so one must be loaded
 * before it.
 */
#include "platform/terminal/terminal_check.hpp"

// term.h defines macros with common names; it stays in this file alone.
#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace platform {

std::optional<std::string> terminal_problem() {
  if (isatty(STDIN_FILENO) == 0) return "standard input is not a terminal";
  if (isatty(STDOUT_FILENO) == 0) return "standard output is not a terminal";
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return "TERM is not set";
  int error = 0;
  // Given an error pointer, setupterm returns a status; without one it would print a message and
  // exit.
  if (setupterm(term, STDOUT_FILENO, &error) != OK) {
    return "the terminal type TERM=" + std::string(term) + " is unknown to terminfo";
  }
  const char* cup = tigetstr("cup");
  const bool can_place = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  if (!can_place) return "the terminal type TERM=" + std::string(term) + " cannot place the cursor";
  return std::nullopt;
}

bool terminal_type_exists(const std::string& name) {
  int error = 0;
  // setupterm replaces cur_term, so the caller's is kept here and set again whether or not the
  // name is found.
  TERMINAL* current = cur_term;
  const bool found = setupterm(name.c_str(), STDOUT_FILENO, &error) == OK;
  if (found) del_curterm(cur_term);
  set_curterm(current);
  return found;
}

int terminal_type_colours(const std::string& name) {
  int error = 0;
  TERMINAL* current = cur_term;
  int colours = 0;
  if (setupterm(name.c_str(), STDOUT_FILENO, &error) == OK) {
    colours = std::max(0, tigetnum("colors"));
    del_curterm(cur_term);
  }
  set_curterm(current);
  return colours;
}

bool line_drawing_has(char letter) {
  const char* pairs = tigetstr("acsc");
  if (pairs == nullptr || pairs == reinterpret_cast<char*>(-1)) return false;
  const std::string_view set(pairs);
  // The string holds pairs, the letter and then the terminal's own character for it; steps of two
  // keep the second from matching.
  for (std::size_t i = 0; i + 1 < set.size(); i += 2) {
    if (set[i] == letter) return true;
  }
  return false;
}

}  // namespace platform
