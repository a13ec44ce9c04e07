/*
 * Checks the intro in text mode and the game screen in graphics mode, cell by cell. The tests play
 * just far enough to reach a screen and compare the text, colours and blank stretches of the
 * picture then showing. Rows and columns count from 1, and texts beyond ASCII are converted to
 * code page 437, the form in which the screen holds its characters.
 */
#include "game/screens.hpp"

#include <gtest/gtest.h>

#include "console/cp437.hpp"
#include "support/game_fixture.hpp"

namespace {

using namespace testing_support;
using namespace console::literals;

struct RowCase {
  int row;
  int column;
  // One byte must be one cell, because the size is used as the number of columns to read. In UTF-8
  // an "ö" would count as two.
  std::string_view text;
  int colour;  // in the text mode, the attribute
};

class ScreensTest : public GameTest {
 protected:
  // Each text stands at its place in its colour.
  static void expect_rows(std::initializer_list<RowCase> rows) {
    for (const RowCase& r : rows) {
      EXPECT_EQ(cells(r.row, r.column, static_cast<int>(r.text.size())), r.text) << "row " << r.row;
      // The colour is checked at the text's first cell and stands for the whole text.
      EXPECT_EQ(screen().cell(r.row, r.column).colour, r.colour) << "row " << r.row;
    }
  }
};

TEST_F(ScreensTest, TheIntroShowsTitleRulesAndQuestion) {
  ASSERT_EQ(play({}), Outcome::waiting);
  const std::initializer_list<RowCase> rows = {
      {1, 30, "F L A M M I K O R N", 2},
      {7, 12, "Es können 2 Personen gegeneinander oder eine Person ge-"_cp437, 6},
      {9, 12, "den  23  Hölzer auf  dem Bildschirm  ausgegeben.  Jeder"_cp437, 6},
      {11, 12, "3 Hölzer entfernen. Wer das letzte nehmen muß, verliert"_cp437, 6},
      {16, 12, "und die  Zahl der  Wegzunehmenden (3..8) selbst gewählt"_cp437, 6},
      {19, 12, "werden.", 6},
      {25, 26, "Spiel gegen Computer  (J/N)", 3},
  };
  expect_rows(rows);
  for (const RowCase& r : rows) {
    // What lies left of a text must be blank: for the title in column 30 that is columns 1 to 29.
    EXPECT_EQ(cells(r.row, 1, r.column - 1), std::string(static_cast<std::size_t>(r.column - 1), ' '))
        << "row " << r.row;
  }
  for (const int empty_row : {2, 3, 4, 5, 6, 20, 22, 23, 24})
    EXPECT_EQ(cells(empty_row, 1, 80), std::string(80, ' ')) << empty_row;
  EXPECT_NE(cells(21, 27, 10), std::string(10, ' '));  // the credit
  EXPECT_EQ(screen().cell(21, 27).colour, 6);
  EXPECT_EQ(screen().mode, console::kTextMode);
}

struct AnswerCase {
  std::string_view key;
  // -1 when the computer plays, 0 for two people.
  float vs_computer;
  std::string label;
};

TEST_F(ScreensTest, TheAnswerChoosesTheSecondPlayerForTheWholeRun) {
  const AnswerCase cases[] = {
      {"J", -1, "Computer:"}, {"j", -1, "Computer:"}, {"N", 0, "Spieler2:"}, {"n", 0, "Spieler2:"}};
  for (const AnswerCase& c : cases) {
    // Enter and x come first to show that keys the question refuses do not settle the answer.
    ASSERT_EQ(play({"Enter", "x", c.key}), Outcome::waiting) << c.key;
    EXPECT_EQ(game::state.vs_computer, c.vs_computer) << c.key;
    EXPECT_EQ(cells(24, 60, 9), c.label) << c.key;
    EXPECT_EQ(screen().cell(24, 60).colour, 14);
  }
}

TEST_F(ScreensTest, TheGameScreenHasItsFixedParts) {
  ASSERT_EQ(play({"N"}), Outcome::waiting);
  const console::ScreenPicture& p = screen();
  EXPECT_EQ(p.mode, console::kGraphicsMode);
  expect_rows({
      {6, 2, "<F1> - Quit", 2},
      {7, 1, "╔"_cp437, 2},
      {7, 80, "╗"_cp437, 2},
      {20, 1, "╚"_cp437, 2},
      {20, 79, "═╝"_cp437, 2},
      {22, 60, "Spieler1:", 14},
      {22, 70, "   0", 4},
      {24, 70, "   0", 4},
      {1, 16, "■"_cp437, 3},
      {3, 16, "╔══"_cp437, 3},
  });
  // The frame's sides run between the corners in rows 7 and 20; 186 is the double vertical line in
  // code page 437.
  for (int row = 8; row <= 19; ++row) {
    EXPECT_EQ(p.cell(row, 1).character, 186) << row;
    EXPECT_EQ(p.cell(row, 80).character, 186) << row;
  }
  // "<F1> - Quit" ends in column 12, which leaves 68 columns to the edge.
  EXPECT_EQ(cells(6, 13, 68), std::string(68, ' '));
  EXPECT_EQ(cells(6, 1, 1), " ");
  // The logo's rows end where their widths say.
  const int widths[] = {22, 22, 49, 47, 47};
  for (int row = 1; row <= 5; ++row) {
    EXPECT_EQ(cells(row, 1, 15), std::string(15, ' ')) << row;
    EXPECT_NE(p.cell(row, 15 + widths[row - 1]).character, ' ') << row;
    EXPECT_EQ(cells(row, 16 + widths[row - 1], 65 - widths[row - 1]),
              std::string(static_cast<std::size_t>(65 - widths[row - 1]), ' '))
        << row;
  }
}

}  // namespace
