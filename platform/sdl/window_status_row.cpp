/*
 * Draws a line of status text as console glyphs, centred in a strip of the window. The caller
 * first asks status_strip_height how much room to keep, then hands draw a strip of that height.
 * draw renders into a surface of its own and copies that to the window on each call, so unchanged
 * text costs one blit.
 */
#include "platform/sdl/window_status_row.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "console/cp437.hpp"
#include "console/font.hpp"
#include "console/palette.hpp"
#include "platform/realtime/sdl_library.hpp"

namespace platform {
namespace {

constexpr int kRowsPerScale = 480;  // one glyph pixel per screen pixel up to a 480-row window
constexpr int kPadding = 2;         // glyph pixels above and below the text

// Whole steps only: 720 rows give 1, 1080 give 2, and a window under 480 rows still gets 1.
int glyph_scale(int window_height) { return std::max(1, window_height / kRowsPerScale); }

}  // namespace

int status_strip_height(int window_height, bool has_status) {
  if (!has_status) return 0;
  return (console::kGlyphHeight + 2 * kPadding) * glyph_scale(window_height);
}

WindowStatusRow::~WindowStatusRow() {
  if (drawn_ != nullptr) sdl().FreeSurface(drawn_);
}

void WindowStatusRow::draw(SDL_Surface* window, const SDL_Rect& strip, std::string_view text) {
  if (strip.w <= 0 || strip.h <= 0) return;
  if (drawn_ == nullptr || drawn_->w != strip.w || drawn_->h != strip.h || text != text_) {
    if (drawn_ != nullptr && (drawn_->w != strip.w || drawn_->h != strip.h)) {
      sdl().FreeSurface(drawn_);
      // Cleared at once, so that if the creation below fails the destructor does not free it twice
      // and the next call tries again.
      drawn_ = nullptr;
    }
    if (drawn_ == nullptr) {
      drawn_ = sdl().CreateRGBSurfaceWithFormat(0, strip.w, strip.h, 32, SDL_PIXELFORMAT_XRGB8888);
      if (drawn_ == nullptr) return;
      sdl().SetSurfaceBlendMode(drawn_, SDL_BLENDMODE_NONE);
    }
    text_ = std::string(text);
    std::vector<std::uint8_t> codes;
    console::for_each_code_point(text, [&codes](char32_t ch) {
      if (ch >= 0x20 && ch < 0x7F) {
        codes.push_back(static_cast<std::uint8_t>(ch));
      } else {
        codes.push_back(console::cp437_from_unicode(ch).value_or('?'));
      }
    });
    // Gets back from the strip's height the scale that status_strip_height multiplied in.
    const int scale = std::max(1, strip.h / (console::kGlyphHeight + 2 * kPadding));
    const int glyph_width = console::kGlyphWidth * scale;
    // Text too long for the strip loses its end, which also keeps `left` below from going
    // negative.
    codes.resize(std::min(codes.size(), static_cast<std::size_t>(strip.w / glyph_width)));
    const console::Rgb grey = console::kPalette[7];
    const auto ink = (std::uint32_t{grey.r} << 16) | (std::uint32_t{grey.g} << 8) | grey.b;
    sdl().LockSurface(drawn_);
    auto* pixels = static_cast<std::uint32_t*>(drawn_->pixels);
    // The pitch is in bytes and may exceed the strip's width, so rows are stepped by it, in 4-byte
    // pixels.
    const int pitch = drawn_->pitch / 4;
    // Also wipes the previous text when the surface is reused.
    std::fill(pixels, pixels + static_cast<std::ptrdiff_t>(pitch) * strip.h, 0u);
    const int left = (strip.w - static_cast<int>(codes.size()) * glyph_width) / 2;
    const int top = (strip.h - console::kGlyphHeight * scale) / 2;
    for (std::size_t i = 0; i < codes.size(); ++i) {
      const console::Glyph& glyph = console::kGlyphs[codes[i]];
      for (int y = 0; y < console::kGlyphHeight * scale; ++y) {
        const std::uint8_t bits = glyph[static_cast<std::size_t>(y / scale)];
        std::uint32_t* row = pixels + static_cast<std::ptrdiff_t>(top + y) * pitch + left +
                             static_cast<int>(i) * glyph_width;
        for (int x = 0; x < glyph_width; ++x) {
          // The top bit is the leftmost pixel. At scale 2, x 0 and 1 test 0x80, x 2 and 3 test
          // 0x40.
          if ((bits & (0x80 >> (x / scale))) != 0) row[x] = ink;
        }
      }
    }
    sdl().UnlockSurface(drawn_);
  }
  // SDL writes the clipped rectangle back into its argument, so it gets a copy.
  SDL_Rect target = strip;
  sdl().UpperBlit(drawn_, nullptr, window, &target);
}

}  // namespace platform
