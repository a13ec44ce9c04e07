#pragma once
// The network game's status in the window's black border, in a strip below
// the 4:3 picture (full screen included): the console's own glyphs,
// enlarged by whole pixels with the window, centred. Drawn again only when
// the text or the strip's size changes.
#include <SDL.h>

#include <string>
#include <string_view>

namespace platform {

// The strip's height for a window `window_height` pixels high, or 0 for no status.
int status_strip_height(int window_height, bool has_status);

class WindowStatusRow {
 public:
  WindowStatusRow() = default;
  ~WindowStatusRow();
  WindowStatusRow(const WindowStatusRow&) = delete;
  WindowStatusRow& operator=(const WindowStatusRow&) = delete;

  // Draws `text` (UTF-8) into `strip` of `window`.
  void draw(SDL_Surface* window, const SDL_Rect& strip, std::string_view text);

 private:
  SDL_Surface* drawn_ = nullptr;  // the strip as last drawn
  std::string text_;
};

}  // namespace platform
