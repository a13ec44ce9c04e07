#include "platform/terminal/terminal_cells.hpp"

#include <array>

#include "console/cp437.hpp"

namespace platform {
namespace {

// Quadrant blocks by mask: 1 upper left, 2 upper right, 4 lower left, 8 lower right.
constexpr std::array<char32_t, 16> kQuadrants = {U' ',      U'\u2598', U'\u259D', U'\u2580', U'\u2596', U'\u258C',
                                                 U'\u259E', U'\u259B', U'\u2597', U'\u259A', U'\u2590', U'\u259C',
                                                 U'\u2584', U'\u2599', U'\u259F', U'\u2588'};

// The colour covering most of a 4 x 7 quadrant; a tie goes to a colour over black,
// so that thin lines such as a stick's edge are not lost.
std::uint8_t quadrant_colour(const console::ScreenPicture& p, int x0, int y0) {
  std::array<int, 16> counts{};
  for (int y = y0; y < y0 + 7; ++y) {
    for (int x = x0; x < x0 + 4; ++x) ++counts[p.pixel(x, y)];
  }
  std::uint8_t best = 0;
  for (std::uint8_t c = 1; c < 16; ++c) {
    if (counts[c] >= counts[best] && counts[c] > 0) best = c;
  }
  return best;
}

}  // namespace

TerminalCell terminal_cell(const console::ScreenPicture& picture, int row, int column) {
  const console::Cell& cell = picture.cell(row, column);
  const char32_t glyph = cell.character == 0 ? U' ' : console::kCp437ToUnicode[cell.character];
  if (picture.mode == console::kTextMode) {
    return TerminalCell{glyph, static_cast<std::uint8_t>(cell.colour & 0x0F),
                        static_cast<std::uint8_t>((cell.colour >> 4) & 0x07), (cell.colour & 0x80) != 0};
  }
  if (!cell.graphics) return TerminalCell{glyph, cell.colour, 0, false};

  const int x0 = (column - 1) * 8;
  const int y0 = (row - 1) * 14;
  const std::array<std::uint8_t, 4> quadrant = {quadrant_colour(picture, x0, y0), quadrant_colour(picture, x0 + 4, y0),
                                                quadrant_colour(picture, x0, y0 + 7),
                                                quadrant_colour(picture, x0 + 4, y0 + 7)};
  // The foreground is the colour of most quadrants that is not black; the rest
  // show the most common remaining colour.
  std::array<int, 16> votes{};
  for (const std::uint8_t c : quadrant) ++votes[c];
  std::uint8_t foreground = 0;
  for (std::uint8_t c = 1; c < 16; ++c) {
    if (votes[c] > votes[foreground] || (foreground == 0 && votes[c] > 0)) foreground = c;
  }
  if (foreground == 0) return TerminalCell{U' ', 7, 0, false};
  std::uint8_t background = 0;
  for (std::uint8_t c = 1; c < 16; ++c) {
    if (c != foreground && votes[c] > votes[background]) background = c;
  }
  unsigned mask = 0;
  for (unsigned q = 0; q < 4; ++q) mask |= quadrant[q] == foreground ? 1U << q : 0U;
  return TerminalCell{kQuadrants[mask], foreground, background, false};
}

void blend_blanks(std::span<TerminalCell> row, std::span<const bool> drawn, int short_gap) {
  const auto blank = [](const TerminalCell& c) { return c.glyph == U' ' && c.background == 0 && !c.blink; };
  std::size_t i = 0;
  while (i < row.size()) {
    if (!blank(row[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < row.size() && blank(row[end])) ++end;
    const bool gap = i > 0 && end < row.size() && end - i <= static_cast<std::size_t>(short_gap) &&
                     row[i - 1].background == 0 && !drawn[i - 1];
    const std::uint8_t foreground = gap ? row[i - 1].foreground : 0;
    for (; i < end; ++i) row[i].foreground = foreground;
  }
}

}  // namespace platform
