#pragma once
// Whether a window manager looks after the window: only one makes a window
// full screen when asked. Apart from the rest, since Xlib's macros (None,
// KeyPress) clash with the names of the rest of the program.
#include <SDL.h>

namespace platform {

// True on systems that always manage windows (Wayland and others); on X, whether a manager says it runs.
bool window_manager_runs(SDL_Window* window);

// Waits until the display has done what was asked of the window (its size,
// its place), so that the next frame is drawn for the window as it is.
void settle_window(SDL_Window* window);

}  // namespace platform
