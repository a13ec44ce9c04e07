#pragma once
// The code page 437 glyphs, 8 x 14 pixels, most significant bit leftmost.
#include <array>
#include <cstdint>

namespace console {

inline constexpr int kGlyphWidth = 8;
inline constexpr int kGlyphHeight = 14;
using Glyph = std::array<std::uint8_t, kGlyphHeight>;

extern const std::array<Glyph, 256> kGlyphs;

}  // namespace console
