/*
 * Composes each frame on the window's surface: the enlarged picture, black borders around it and,
 * if there is one, the status below. The enlarged picture is kept between frames and redrawn when
 * the indices, its size or the pixel format change. Borders, copy and status are done every frame,
 * since the window's surface may have been replaced.
 */
#include "platform/sdl/window_surface_presenter.hpp"

#include "console/palette.hpp"
#include "platform/realtime/sdl_library.hpp"

namespace platform {

// Tries the full width first, then falls back to the full height: 1920x1080 would need 1440 rows,
// so the picture becomes 1440x1080 at x 240.
SDL_Rect picture_rect(int out_w, int out_h) {
  int w = out_w;
  int h = out_w * 3 / 4;
  if (h > out_h) {
    h = out_h;
    w = out_h * 4 / 3;
  }
  return SDL_Rect{(out_w - w) / 2, (out_h - h) / 2, w, h};
}

WindowSurfacePresenter::~WindowSurfacePresenter() {
  if (enlarged_ != nullptr) sdl().FreeSurface(enlarged_);
}

void WindowSurfacePresenter::present(const PictureIndices& indices, std::string_view status) {
  // Asked for anew each frame: a resize or a change to full screen replaces it.
  SDL_Surface* window = sdl().GetWindowSurface(window_);
  if (window == nullptr) return;
  const int strip_height = status_strip_height(window->h, !status.empty());
  // Fitting the picture into the height less the strip leaves at least the strip's height free
  // below it.
  const SDL_Rect place = picture_rect(window->w, window->h - strip_height);
  if (place.w <= 0 || place.h <= 0) return;
  // The window's own format where it has 32-bit pixels, so that the copy is
  // a plain one; a converting copy otherwise.
  const Uint32 format =
      window->format->BytesPerPixel == 4 ? window->format->format : static_cast<Uint32>(SDL_PIXELFORMAT_XRGB8888);
  bool redraw = indices != shown_;
  if (enlarged_ == nullptr || enlarged_->w != place.w || enlarged_->h != place.h ||
      enlarged_->format->format != format) {
    if (enlarged_ != nullptr) sdl().FreeSurface(enlarged_);
    enlarged_ = sdl().CreateRGBSurfaceWithFormat(0, place.w, place.h, 32, format);
    if (enlarged_ == nullptr) return;
    sdl().SetSurfaceBlendMode(enlarged_, SDL_BLENDMODE_NONE);
    enlargement_.resize(place.w, place.h);
    // A new surface holds no picture yet, even if the indices are those last shown.
    redraw = true;
  }
  if (redraw) {
    // The 16 colours are converted once per redraw, so the enlargement writes finished pixels in
    // the surface's format.
    std::array<std::uint32_t, 16> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
      const console::Rgb c = console::kPalette[i];
      colours[i] = sdl().MapRGB(enlarged_->format, c.r, c.g, c.b);
    }
    sdl().LockSurface(enlarged_);
    enlargement_.draw(indices, colours, static_cast<std::uint32_t*>(enlarged_->pixels), enlarged_->pitch / 4);
    sdl().UnlockSurface(enlarged_);
    shown_ = indices;
  }
  // The black borders: the bands left and right, or above and below.
  const Uint32 black = sdl().MapRGB(window->format, 0, 0, 0);
  // Above, below, left and right; bands of no size are skipped below. The lower band includes the
  // status strip.
  const SDL_Rect borders[] = {
      {0, 0, window->w, place.y},
      {0, place.y + place.h, window->w, window->h - place.y - place.h},
      {0, place.y, place.x, place.h},
      {place.x + place.w, place.y, window->w - place.x - place.w, place.h},
  };
  for (const SDL_Rect& border : borders) {
    if (border.w > 0 && border.h > 0) sdl().FillRect(window, &border, black);
  }
  SDL_Rect target = place;
  sdl().UpperBlit(enlarged_, nullptr, window, &target);
  // Has to follow the border fill, which would otherwise paint over the text.
  if (strip_height > 0) status_row_.draw(window, SDL_Rect{0, place.y + place.h, window->w, strip_height}, status);
  // The frame reaches the screen only here, so it appears complete.
  sdl().UpdateWindowSurface(window_);
}

}  // namespace platform
