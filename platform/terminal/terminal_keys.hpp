#pragma once
// ncurses' key codes and characters as the PC's key presses.
#include <optional>
#include <string>
#include <string_view>

#include "console/input.hpp"

namespace platform {

// A key ncurses decoded into a KEY_* code.
std::optional<console::KeyPress> pc_key_from_curses_code(int code);
// A character as typed (wide; code page 437 letters such as ä included).
std::optional<console::KeyPress> pc_key_from_character(unsigned int ch);
// Esc followed at once by `next`: Alt and a letter, or nothing when it is
// the start of an escape sequence ncurses did not know.
std::optional<console::KeyPress> pc_key_after_escape(unsigned int next);

// One thing ncurses' wget_wch read: a character, or a KEY_* code.
struct CursesInput {
  bool is_code = false;
  unsigned int value = 0;
};

// What the terminal has typed so far, as ncurses reads it.
class CursesInputSource {
 public:
  virtual ~CursesInputSource() = default;
  virtual std::optional<CursesInput> next() = 0;  // none: nothing more waiting
  virtual void unget(CursesInput input) = 0;      // next() gives it again
};

// Where the decoded input goes.
class TerminalInputSink {
 public:
  virtual ~TerminalInputSink() = default;
  virtual void key(const console::KeyPress& press) = 0;
  virtual void resized() = 0;
  // An escape sequence that is no key (CSI, DCS or OSC): a terminal's answer, say.
  virtual void sequence(std::string_view bytes) { static_cast<void>(bytes); }
};

// What the decoder keeps between reads: an escape sequence begun but not yet
// ended (an answer over a slow link comes in pieces; its digits must never
// be typed as keys).
struct TerminalInputState {
  std::string sequence;         // its bytes from Esc on, or empty
  bool escape_pending = false;  // an Esc read inside a string that turned out to start something new
};

// Reads everything waiting: the keys ncurses decoded, Esc and Alt with a
// letter, and escape sequences ncurses did not know, which are dropped whole
// rather than typed as their characters (and given to the sink).
void decode_terminal_input(CursesInputSource& source, TerminalInputSink& sink, TerminalInputState& state);

}  // namespace platform
