#pragma once
// How the window names itself to the desktop: the class its desktop entry
// is found by, and the game's icon.
#include <SDL.h>

namespace platform {

// Made at build time by make_icon, from the same drawing as the installed icons.
extern const int kWindowIconSize;
extern const unsigned char kWindowIconRgba[];

// Before SDL_Init: the X11 class and the Wayland app id are the desktop entry's id
// (unless the environment asks for another).
void name_windows_after_the_desktop_entry();
// Gives the window the game's icon (_NET_WM_ICON on X11).
void set_window_icon(SDL_Window* window);

}  // namespace platform
