#include "platform/sdl/window_icon.hpp"

#include <cstdlib>

#include "platform/realtime/sdl_library.hpp"

namespace platform {

void name_windows_after_the_desktop_entry() {
  // SDL 2.26 takes both from the environment only; 0 leaves a user's choice alone.
  setenv("SDL_VIDEO_X11_WMCLASS", FLAMMIKORN_APP_ID, 0);
  setenv("SDL_VIDEO_WAYLAND_WMCLASS", FLAMMIKORN_APP_ID, 0);
}

void set_window_icon(SDL_Window* window) {
  // SDL copies the pixels; the surface only lends them.
  SDL_Surface* icon = sdl().CreateRGBSurfaceWithFormatFrom(const_cast<unsigned char*>(kWindowIconRgba), kWindowIconSize,
                                                         kWindowIconSize, 32, kWindowIconSize * 4,
                                                         SDL_PIXELFORMAT_RGBA32);
  if (icon == nullptr) return;  // no icon is no reason not to play
  sdl().SetWindowIcon(window, icon);
  sdl().FreeSurface(icon);
}

}  // namespace platform
