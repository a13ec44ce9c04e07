/*
 * Sorts SDL key events into two groups that must not overlap: types_text picks the keys whose
 * character is left to SDL's text input, and pc_key_from_sdl turns the others into console key
 * presses. Both consult the same two tables, the keypad by scancode and the editing keys by
 * keycode, so a key listed there is not awaited as text as well. Some keys, such as Ctrl with a
 * digit, fall in neither group and give nothing.
 */
#include "platform/sdl/sdl_keys.hpp"

#include <array>

#include "console/keys.hpp"

namespace platform {
namespace {

using console::KeyPress;
using console::Modifier;

// One modifier is reported even when several are held: left Alt wins over Ctrl, and Ctrl over
// Shift.
Modifier modifier_of(Uint16 mod) {
  // Right Alt is AltGr on many layouts, which types characters rather than Alt codes.
  if ((mod & KMOD_LALT) != 0) return Modifier::alt;
  if ((mod & KMOD_CTRL) != 0) return Modifier::ctrl;
  if ((mod & KMOD_SHIFT) != 0) return Modifier::shift;
  return Modifier::none;
}

// Goes by scancode, the key's physical place, so neither the layout nor a held modifier changes
// the result.
std::optional<KeyPress> keypad_key(SDL_Scancode scancode) {
  switch (scancode) {
    case SDL_SCANCODE_KP_0:
      return console::keypad_digit(0);
    case SDL_SCANCODE_KP_1:
      return console::keypad_digit(1);
    case SDL_SCANCODE_KP_2:
      return console::keypad_digit(2);
    case SDL_SCANCODE_KP_3:
      return console::keypad_digit(3);
    case SDL_SCANCODE_KP_4:
      return console::keypad_digit(4);
    case SDL_SCANCODE_KP_5:
      return console::keypad_digit(5);
    case SDL_SCANCODE_KP_6:
      return console::keypad_digit(6);
    case SDL_SCANCODE_KP_7:
      return console::keypad_digit(7);
    case SDL_SCANCODE_KP_8:
      return console::keypad_digit(8);
    case SDL_SCANCODE_KP_9:
      return console::keypad_digit(9);
    case SDL_SCANCODE_KP_PERIOD:
      return KeyPress{'.', 83, 83, true};
    case SDL_SCANCODE_KP_ENTER:
      return console::keys::kKeypadEnter;
    case SDL_SCANCODE_KP_PLUS:
      return KeyPress{'+', 78, 78, false};
    case SDL_SCANCODE_KP_MINUS:
      return KeyPress{'-', 74, 74, false};
    case SDL_SCANCODE_KP_MULTIPLY:
      return KeyPress{'*', 55, 55, false};
    case SDL_SCANCODE_KP_DIVIDE:
      return KeyPress{'/', 53, 53, false};
    default:
      return std::nullopt;
  }
}

// Goes by keycode, so a key the user's layout has moved acts as what the layout calls it.
// Modifiers are not looked at: Shift with an arrow gives the plain arrow.
std::optional<KeyPress> editing_key(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_RETURN:
      return console::keys::kEnter;
    case SDLK_ESCAPE:
      return console::keys::kEscape;
    case SDLK_BACKSPACE:
      return console::keys::kBackspace;
    case SDLK_TAB:
      return console::keys::kTab;
    case SDLK_SPACE:
      return console::keys::kSpace;
    case SDLK_UP:
      return console::keys::kUp;
    case SDLK_DOWN:
      return console::keys::kDown;
    case SDLK_LEFT:
      return console::keys::kLeft;
    case SDLK_RIGHT:
      return console::keys::kRight;
    case SDLK_HOME:
      return console::keys::kHome;
    case SDLK_END:
      return console::keys::kEnd;
    case SDLK_PAGEUP:
      return console::keys::kPageUp;
    case SDLK_PAGEDOWN:
      return console::keys::kPageDown;
    case SDLK_INSERT:
      return console::keys::kInsert;
    case SDLK_DELETE:
      return console::keys::kDelete;
    default:
      return std::nullopt;
  }
}

}  // namespace

bool types_text(const SDL_Keysym& key) {
  // Space is stopped here too: it comes from the key event, and its text must not be awaited.
  if (keypad_key(key.scancode) || editing_key(key.sym)) return false;
  if ((key.mod & (KMOD_CTRL | KMOD_LALT)) != 0) return false;
  // Must come before the range test, since these keycodes are large numbers that would pass as
  // 0xA0 or above.
  if ((key.sym & SDLK_SCANCODE_MASK) != 0) return false;  // keys without a character
  return (key.sym > 32 && key.sym < 127) || key.sym >= 0xA0;
}

std::optional<KeyPress> pc_key_from_sdl(const SDL_Keysym& key) {
  if (const auto pad = keypad_key(key.scancode)) return pad;
  const Modifier modifier = modifier_of(key.mod);
  if (key.sym >= SDLK_F1 && key.sym <= SDLK_F12) {
    // F1 to F12 have consecutive keycodes: F3 is 2 past F1, which gives 3.
    return console::function_key(static_cast<int>(key.sym - SDLK_F1) + 1, modifier);
  }
  if (const auto editing = editing_key(key.sym)) return editing;
  // SDL's keycode for a letter is lower case even with Shift held, so Ctrl+Shift+C still matches
  // here.
  if ((modifier == Modifier::ctrl || modifier == Modifier::alt) && key.sym >= 'a' && key.sym <= 'z') {
    return console::letter_key(static_cast<char>(key.sym), modifier);
  }
  return std::nullopt;  // a character comes as text input, or the key has no PC code
}

}  // namespace platform
