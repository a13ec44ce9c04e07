/*
 * Maps the console's sixteen colours to terminal colour and pair numbers. The depth chosen from
 * the terminal's counts must go to both mappings alike, since it decides how a pair is numbered
 * and which colours belong in it.
 */
#include "platform/terminal/terminal_colours.hpp"

#include <array>

namespace platform {
namespace {

// The ANSI colour numbers in the PC's order: black, blue, green, cyan, red, magenta, yellow (brown), white.
constexpr std::array<int, 8> kAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// Takes 16..255 only: from 232 on a grey ramp, below that a 6 x 6 x 6 cube. Entry 130 is cube 114,
// so levels 3, 1, 0: 175, 95, 0.
console::Rgb xterm_entry(int n) {
  if (n >= 232) {
    const auto grey = static_cast<std::uint8_t>(8 + 10 * (n - 232));
    return {grey, grey, grey};
  }
  static constexpr std::array<std::uint8_t, 6> kLevels = {0, 95, 135, 175, 215, 255};
  const int cube = n - 16;
  return {kLevels[static_cast<std::size_t>(cube / 36)], kLevels[static_cast<std::size_t>(cube / 6 % 6)],
          kLevels[static_cast<std::size_t>(cube % 6)]};
}

}  // namespace

ColourDepth colour_depth(int colours, int pairs, bool direct_rgb) {
  if (colours < 8 || pairs < 64) return ColourDepth::none;
  // Sixteen by sixteen pairs end at number 1 + 15 * 16 + 15 = 256, and pair 0 is the default,
  // hence more than 256.
  if (direct_rgb && colours >= (1 << 24) && pairs > 256) return ColourDepth::direct;
  if (colours >= 256 && pairs > 256) return ColourDepth::palette256;
  if (colours >= 16 && pairs > 256) return ColourDepth::sixteen;
  return ColourDepth::eight;
}

int nearest_256(console::Rgb colour) {
  int best = 16;
  long best_distance = -1;
  for (int n = 16; n < 256; ++n) {
    const console::Rgb e = xterm_entry(n);
    const long dr = e.r - colour.r, dg = e.g - colour.g, db = e.b - colour.b;
    const long distance = dr * dr + dg * dg + db * db;
    if (best_distance < 0 || distance < best_distance) {
      best = n;
      best_distance = distance;
    }
  }
  return best;
}

int terminal_colour(int index, ColourDepth depth) {
  const console::Rgb c = console::kPalette[static_cast<std::size_t>(index & 15)];
  switch (depth) {
    case ColourDepth::direct:
      return (c.r << 16) | (c.g << 8) | c.b;
    case ColourDepth::palette256:
      return nearest_256(c);
    case ColourDepth::sixteen:
      // Bit 3 selects the bright half: index 9 gives 4 + 8 = 12.
      return kAnsi[static_cast<std::size_t>(index & 7)] + (index & 8);
    default:
      return kAnsi[static_cast<std::size_t>(index & 7)];
  }
}

int colour_pair(int foreground, int background, ColourDepth depth) {
  // Bright and dark foregrounds share a pair here: 12 and 4 on black both give 33.
  if (depth == ColourDepth::eight) return 1 + (foreground & 7) * 8 + (background & 7);
  return 1 + (foreground & 15) * 16 + (background & 15);
}

}  // namespace platform
