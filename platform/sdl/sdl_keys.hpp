#pragma once
// SDL key events as the PC's key presses.
#include <SDL.h>

#include <optional>

#include "console/input.hpp"

namespace platform {

// Printable characters come as SDL text input, so that they follow the
// user's keyboard layout, Shift and Caps Lock included; everything else comes
// from key events: the keypad (which follows the console's Num Lock, not the
// lamp), function, cursor and editing keys, Ctrl and Alt with a letter.

// Whether the key event's character will arrive as text input.
bool types_text(const SDL_Keysym& key);
// A key event as the PC's key press; none for keys that type text.
std::optional<console::KeyPress> pc_key_from_sdl(const SDL_Keysym& key);

}  // namespace platform
