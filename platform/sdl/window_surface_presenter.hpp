#pragma once
// The picture drawn on the CPU into the window's own surface: no OpenGL to
// load or start. The enlargement is computed when the picture or the window's
// size changes and kept; a frame is then one copy into the window.
#include <SDL.h>

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "console/screen.hpp"
#include "platform/realtime/picture_enlargement.hpp"
#include "platform/sdl/window_status_row.hpp"

namespace platform {

using PictureIndices = std::array<std::uint8_t, console::kScreenWidth * console::kScreenHeight>;

// The largest 4:3 rectangle inside the output, centred.
SDL_Rect picture_rect(int out_w, int out_h);

class WindowSurfacePresenter {
 public:
  explicit WindowSurfacePresenter(SDL_Window* window) : window_(window) {}
  ~WindowSurfacePresenter();
  WindowSurfacePresenter(const WindowSurfacePresenter&) = delete;
  WindowSurfacePresenter& operator=(const WindowSurfacePresenter&) = delete;

  // Shows `indices` (the console's colour indices), 4:3 and centred on black,
  // at the window's size as it is now; `status` (UTF-8), when there is one,
  // in a strip of the border below the picture.
  void present(const PictureIndices& indices, std::string_view status);

 private:
  SDL_Window* window_;
  SDL_Surface* enlarged_ = nullptr;  // the picture at the size of its place in the window
  PictureEnlargement enlargement_;
  PictureIndices shown_{};  // what `enlarged_` shows
  WindowStatusRow status_row_;
};

}  // namespace platform
