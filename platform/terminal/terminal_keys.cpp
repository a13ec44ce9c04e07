#include "platform/terminal/terminal_keys.hpp"

#include <curses.h>

#include <utility>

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

namespace {

constexpr unsigned int kEscape = 27;
constexpr unsigned int kBell = 7;
constexpr std::size_t kLongestSequence = 512;  // longer is no answer of a terminal: dropped

void press(TerminalInputSink& sink, const std::optional<KeyPress>& key) {
  if (key) sink.key(*key);
}

// Reads on in `state.sequence` until it ends (true) or the input runs out
// (false: it goes on at the next read). CSI runs through parameter bytes to
// a final byte in 0x40..0x7E; DCS and OSC strings end with ST (Esc \), OSC
// also with BEL.
bool read_on(CursesInputSource& source, TerminalInputSink& sink, TerminalInputState& state) {
  const bool is_string = state.sequence[1] != '[';
  while (const auto input = source.next()) {
    if (input->is_code || input->value > 0x7F) {  // a key after all: the sequence was cut short
      state.sequence.clear();
      source.unget(*input);
      return true;
    }
    const char c = static_cast<char>(input->value);
    if (is_string && state.sequence.back() == '\x1b' && c != '\\') {
      state.sequence.clear();  // Esc starts something new
      state.escape_pending = true;
      source.unget(*input);
      return true;
    }
    state.sequence += c;
    const bool ended = is_string ? (c == '\\' && state.sequence.size() > 3 && state.sequence[state.sequence.size() - 2] == '\x1b') ||
                                       (state.sequence[1] == ']' && input->value == kBell)
                                 : state.sequence.size() > 2 && input->value >= 0x40 && input->value <= 0x7E;
    if (ended) {
      sink.sequence(state.sequence);
      state.sequence.clear();
      return true;
    }
    if (state.sequence.size() > kLongestSequence) {
      state.sequence.clear();
      return true;
    }
  }
  return false;
}

}  // namespace

void decode_terminal_input(CursesInputSource& source, TerminalInputSink& sink, TerminalInputState& state) {
  for (;;) {
    if (!state.sequence.empty()) {
      if (!read_on(source, sink, state)) return;
      continue;
    }
    std::optional<CursesInput> input;
    if (std::exchange(state.escape_pending, false)) {
      input = CursesInput{false, kEscape};
    } else {
      input = source.next();
    }
    if (!input) return;
    if (input->is_code) {
      if (input->value == KEY_RESIZE) {
        sink.resized();
      } else {
        press(sink, pc_key_from_curses_code(static_cast<int>(input->value)));
      }
      continue;
    }
    if (input->value != kEscape) {
      press(sink, pc_key_from_character(input->value));
      continue;
    }
    const auto next = source.next();
    if (!next) {
      press(sink, pc_key_from_character(kEscape));
      continue;
    }
    if (next->is_code || next->value == kEscape) {  // Esc, then a key of its own
      press(sink, pc_key_from_character(kEscape));
      source.unget(*next);
      continue;
    }
    if (next->value == '[') {  // a CSI sequence, its rest maybe still on the way
      state.sequence = "\x1b[";
      continue;
    }
    const auto after = source.next();
    if (next->value == 'O' && after) continue;  // SS3 ncurses did not know, and its one character
    // A string begun: what follows came with it (a person's Alt+P comes alone).
    if ((next->value == 'P' || next->value == ']') && after) {
      state.sequence = {'\x1b', static_cast<char>(next->value)};
      source.unget(*after);
      continue;
    }
    if (after) source.unget(*after);  // typed right after an Alt key
    press(sink, pc_key_after_escape(next->value));
  }
}

}  // namespace platform
