#pragma once
// SDL key events as the PC's key presses.
#include <SDL.h>

#include <optional>

#include "console/input.hpp"

namespace platform {

std::optional<console::KeyPress> pc_key_from_sdl(const SDL_Keysym& key);

}  // namespace platform
