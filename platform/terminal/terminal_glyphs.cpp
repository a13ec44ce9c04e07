/*
 * Fits a console row to a narrow locale by trying forms in a fixed order for each glyph: the
 * character itself, a line-drawing letter or a solid space, a two-letter spelling, and last a
 * question mark. The caller supplies the test for what can be shown as is, and locale_has answers
 * that from the C library. Nothing is kept between rows, so a column owed at the end of one never
 * shifts the next.
 */
#include "platform/terminal/terminal_glyphs.hpp"

#include <climits>
#include <cwchar>
#include <string_view>
#include <utility>

namespace platform {
namespace {

// Unicode characters of the picture and their alternate character set letters.
constexpr std::array<std::pair<std::u32string_view, char>, 17> kLineDrawing = {{
    {U"─═", 'q'},
    {U"│║", 'x'},
    {U"┌╔╓╒", 'l'},
    {U"┐╗╖╕", 'k'},
    {U"└╚╙╘", 'm'},
    {U"┘╝╜╛", 'j'},
    {U"├╠╞╟", 't'},
    {U"┤╣╡╢", 'u'},
    {U"┬╦╤╥", 'w'},
    {U"┴╩╧╨", 'v'},
    {U"┼╬╪╫", 'n'},
    // Mostly lit: a block. Half lit or less: the checkerboard, so that the
    // half-block gap between two sticks stays a gap.
    {U"█▙▛▜▟■", '0'},
    {U"▌▐▀▄░▒▓▘▝▖▗▚▞", 'a'},
    {U"↑", '-'},
    {U"↓", '.'},
    {U"→", '+'},
    {U"←", ','},
}};

// narrow_row reads exactly two letters from each spelling.
constexpr std::array<std::pair<char32_t, std::string_view>, 7> kSpelt = {{
    {U'ä', "ae"}, {U'ö', "oe"}, {U'ü', "ue"}, {U'Ä', "Ae"}, {U'Ö', "Oe"}, {U'Ü', "Ue"}, {U'ß', "ss"},
}};

char line_drawing_letter(char32_t ch) {
  for (const auto& [characters, letter] : kLineDrawing) {
    if (characters.find(ch) != std::u32string_view::npos) return letter;
  }
  return 0;
}

std::string_view spelt(char32_t ch) {
  for (const auto& [umlaut, letters] : kSpelt) {
    if (umlaut == ch) return letters;
  }
  return {};
}

}  // namespace

// Asks the current C locale, so setlocale must have run first. The fresh state keeps one call from
// affecting the next.
bool locale_has(char32_t ch) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  return std::wcrtomb(bytes, static_cast<wchar_t>(ch), &state) != static_cast<std::size_t>(-1);
}

NarrowRow narrow_row(std::span<const TerminalCell, console::kColumns> cells, const Representable& representable,
                     bool block_in_line_drawing) {
  NarrowRow row;
  std::size_t out = 0;
  int owed = 0;  // columns the row is ahead of the console's
  const auto put = [&](NarrowCell cell) {
    // Cells pushed past the right edge by unreturned columns are dropped.
    if (out < row.size()) row[out++] = cell;
  };
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const TerminalCell& cell = cells[i];
    NarrowCell shown{L' ', 0, false, cell.foreground, cell.background, cell.blink};
    const char32_t ch = cell.glyph;
    // With one column owed, "ä", two spaces and "x" become "ae x", and x is back in its own
    // column. A single space stays, or words would run together.
    if (ch == U' ' && owed > 0 && i + 1 < cells.size() && cells[i + 1].glyph == U' ') {
      --owed;  // a double space gives a column back
      continue;
    }
    if (ch < 0x80 || representable(ch)) {
      shown.character = static_cast<wchar_t>(ch);
    } else if (const char letter = line_drawing_letter(ch); letter == '0' && !block_in_line_drawing) {
      shown.solid = true;
    } else if (letter != 0) {
      shown.line_drawing = letter;
    } else if (const std::string_view letters = spelt(ch); !letters.empty()) {
      shown.character = static_cast<wchar_t>(letters[0]);
      put(shown);
      shown.character = static_cast<wchar_t>(letters[1]);
      ++owed;
    } else {
      shown.character = L'?';
    }
    put(shown);
  }
  for (; out < row.size(); ++out) row[out] = NarrowCell{};
  return row;
}

}  // namespace platform
