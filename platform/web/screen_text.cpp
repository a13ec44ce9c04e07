/*
 * Turns the screen into text in one pass, writing each row in full, then cutting it back to its
 * last visible character.
 */
#include "platform/web/screen_text.hpp"

#include <cstdint>

#include "console/cp437.hpp"

namespace platform {
namespace {

bool says_nothing(const console::Cell& cell) {
  const std::uint8_t c = cell.character;
  return cell.graphics || c < 32 || (c >= 176 && c <= 223) || c == 254;
}

}  // namespace

const char* screen_text(const console::ScreenPicture& screen, std::array<char, kScreenTextBytes>& out) {
  char* next = out.data();
  for (int row = 1; row <= console::kRows; ++row) {
    char* line_end = next;  // after the last character that is not a space
    for (int column = 1; column <= console::kColumns; ++column) {
      const console::Cell& cell = screen.cell(row, column);
      next += console::cp437_to_utf8(says_nothing(cell) ? std::uint8_t{' '} : cell.character, next);
      // The last byte of a multi-byte UTF-8 character is 0x80 or above, so it never looks like a
      // space.
      if (next[-1] != ' ') line_end = next;
    }
    // What follows overwrites the trailing spaces; a blank row leaves just its newline.
    next = line_end;
    *next++ = '\n';
  }
  *next = '\0';
  return out.data();
}

}  // namespace platform
