#include "platform/terminal/terminal_keys.hpp"

#include <curses.h>

#include "console/keys.hpp"

namespace platform {

using console::KeyPress;
using console::Modifier;

std::optional<KeyPress> pc_key_from_curses_code(int code) {
  if (code >= KEY_F(1) && code <= KEY_F(60)) {
    // terminfo numbers the shifted function keys on: F13-F24 Shift, F25-F36
    // Ctrl, F37-F48 Ctrl+Shift, F49-F60 Alt.
    const int n = code - KEY_F(0);
    static constexpr Modifier kByBank[] = {Modifier::none, Modifier::shift, Modifier::ctrl, Modifier::ctrl,
                                           Modifier::alt};
    return console::function_key((n - 1) % 12 + 1, kByBank[(n - 1) / 12]);
  }
  switch (code) {
    case KEY_UP:
      return console::keys::kUp;
    case KEY_DOWN:
      return console::keys::kDown;
    case KEY_LEFT:
      return console::keys::kLeft;
    case KEY_RIGHT:
      return console::keys::kRight;
    case KEY_HOME:
      return console::keys::kHome;
    case KEY_END:
      return console::keys::kEnd;
    case KEY_PPAGE:
      return console::keys::kPageUp;
    case KEY_NPAGE:
      return console::keys::kPageDown;
    case KEY_IC:
      return console::keys::kInsert;
    case KEY_DC:
      return console::keys::kDelete;
    case KEY_ENTER:
      return console::keys::kKeypadEnter;
    case KEY_BACKSPACE:
      return console::keys::kBackspace;
    case KEY_A1:
      return console::keypad_digit(7);
    case KEY_A3:
      return console::keypad_digit(9);
    case KEY_B2:
      return console::keypad_digit(5);
    case KEY_C1:
      return console::keypad_digit(1);
    case KEY_C3:
      return console::keypad_digit(3);
    default:
      return std::nullopt;
  }
}

std::optional<KeyPress> pc_key_from_character(unsigned int ch) {
  switch (ch) {
    case '\r':
    case '\n':
      return console::keys::kEnter;
    case '\t':
      return console::keys::kTab;
    case 8:
    case 127:
      return console::keys::kBackspace;
    case 27:
      return console::keys::kEscape;
    default:
      break;
  }
  if (ch >= 1 && ch <= 26) return console::letter_key(static_cast<char>('a' + ch - 1), Modifier::ctrl);
  return console::typed_key(ch);
}

std::optional<KeyPress> pc_key_after_escape(unsigned int next) {
  if (next < 128 && ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z'))) {
    return console::letter_key(static_cast<char>(next), Modifier::alt);
  }
  return std::nullopt;
}

}  // namespace platform
