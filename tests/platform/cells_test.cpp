/*
 * Draws on the console and checks what each character cell becomes for a terminal: a glyph, a
 * foreground, a background and a blink flag. The fixture's picture goes through terminal_cell,
 * both for text and for boxes drawn in mode 9, where a cell is read as four quadrants. The last
 * test needs no console: it gives blend_blanks a hand-made row and checks which blanks change
 * colour.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "console/cp437.hpp"
#include "console/screen.hpp"
#include "platform/terminal/terminal_cells.hpp"
#include "support/console_fixture.hpp"

namespace {

using namespace console;
using testing_support::ConsoleTest;

class CellsTest : public ConsoleTest {
 protected:
  platform::TerminalCell at(int row, int column) { return platform::terminal_cell(picture(), row, column); }
};

TEST_F(CellsTest, TextCellsShowTheirCharactersInTheirColours) {
  set_text_colour(20);  // blinking red
  move_cursor(3, 4);
  print_text("\x84");
  EXPECT_EQ(at(3, 4), (platform::TerminalCell{U'ä', 4, 0, true}));
  set_screen_mode(9);
  set_text_colour(14);
  move_cursor(22, 60);
  print_text("S");
  EXPECT_EQ(at(22, 60), (platform::TerminalCell{U'S', 14, 0, false}));
  EXPECT_EQ(at(1, 1).glyph, U' ');
}

struct QuadrantCase {
  const char* name;
  int x1, y1, x2, y2;  // a box inside the cell at row 2, column 2 (x 8..15, y 14..27)
  int colour;
  char32_t glyph;
};

TEST_F(CellsTest, GraphicsCellsShowTheirQuadrants) {
  // A quadrant is 4 by 7 pixels. Columns 10 to 11 cover 14 of the 28 pixels in each left quadrant
  // and still count; column 11 alone covers 7 and leaves a blank.
  const QuadrantCase cases[] = {
      {"whole cell", 8, 14, 15, 27, 6, U'█'},
      {"left half", 8, 14, 11, 27, 6, U'▌'},
      {"lower half", 8, 21, 15, 27, 4, U'▄'},
      {"upper right", 12, 14, 15, 20, 2, U'▝'},
      {"half a quadrant still shows", 10, 14, 11, 27, 6, U'▌'},
      {"less than half does not", 11, 14, 11, 27, 6, U' '},
  };
  for (const QuadrantCase& c : cases) {
    // Passing through mode 0 starts each case on an empty picture; otherwise the whole cell of the
    // first case would still fill the later ones.
    set_screen_mode(0);
    set_screen_mode(9);
    fill_box(static_cast<float>(c.x1), static_cast<float>(c.y1), static_cast<float>(c.x2), static_cast<float>(c.y2),
             static_cast<float>(c.colour));
    const auto cell = at(2, 2);
    EXPECT_EQ(cell.glyph, c.glyph) << c.name;
    if (c.glyph != U' ') {
      EXPECT_EQ(cell.foreground, c.colour) << c.name;
    }
    EXPECT_EQ(cell.background, 0) << c.name;
  }
}

TEST_F(CellsTest, TwoColoursShareACell) {
  set_screen_mode(9);
  fill_box(8, 14, 15, 20, 4);  // red top
  fill_box(8, 21, 15, 27, 6);  // brown bottom
  const auto cell = at(2, 2);
  // Both answers look the same on screen, so the test does not fix which half is the foreground.
  EXPECT_TRUE((cell.glyph == U'▀' && cell.foreground == 4 && cell.background == 6) ||
              (cell.glyph == U'▄' && cell.foreground == 6 && cell.background == 4));
}

}  // namespace

TEST(BlendBlanksTest, SpacesOnBlackTakeTheColoursCursesWritesThemCheapestIn) {
  // Digits stand for text in their colour on black, 'D' for a drawing's cell, '_' for a space
  // on black, '~' for one on blue.
  const struct {
    const char* name;
    const char* row;
    std::array<int, 8> foregrounds;  // after
  } cases[] = {
      {"a short gap: the text's before it", "3__3____", {3, 3, 3, 3, 0, 0, 0, 0}},
      {"a gap longer than that, leading and trailing runs: black", "__3___3_", {0, 0, 3, 0, 0, 0, 3, 0}},
      {"text before on another background: black", "~_3_____", {2, 0, 3, 0, 0, 0, 0, 0}},
      {"a drawing's cell before: black", "3_D_3___", {3, 3, 3, 0, 3, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    std::array<platform::TerminalCell, 8> row;
    std::array<bool, 8> drawn{};
    for (std::size_t i = 0; i < row.size(); ++i) {
      const char ch = c.row[i];
      // Blanks on black start with foreground 6, which no case expects, so an untouched one is
      // noticed. A drawing's cell has the same colours as text; only its drawn flag sets it apart.
      row[i] = ch == '_' ? platform::TerminalCell{U' ', 6, 0} : ch == '~' ? platform::TerminalCell{U' ', 2, 1}
                                                                            : platform::TerminalCell{U'x', 3, 0};
      drawn[i] = ch == 'D';
    }
    // With a limit of 2, the two blanks in "3__3" take colour 3, while the three in "3___3" turn
    // black.
    platform::blend_blanks(row, drawn, 2);
    for (std::size_t i = 0; i < row.size(); ++i) EXPECT_EQ(row[i].foreground, c.foregrounds[i]) << c.name << " " << i;
  }
}
