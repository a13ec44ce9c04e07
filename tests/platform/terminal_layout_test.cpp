#include "platform/terminal/terminal_layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/game_fixture.hpp"

namespace {

using namespace testing_support;
using platform::TerminalLayout;
using platform::terminal_layout;

class TerminalLayoutTest : public GameTest {};

struct ScreenCase {
  const char* name;
  std::vector<std::string_view> keys;  // from the start of the program
  int left_out;                        // the row a 24-row terminal leaves out
};

// Over the screens of a round against the computer, 24 rows leave out an
// empty row, row 25 wherever it is empty, and never one that shows anything.
TEST_F(TerminalLayoutTest, TwentyFourRowsLeaveOutAnEmptyRowOnEveryScreen) {
  const std::vector<std::string_view> moves = {"J", "N", "Enter", "D", "3", "+1500", "1", "+1500"};
  const ScreenCase cases[] = {
      {"intro: its question stands in row 25", {"+100"}, 24},
      {"menu", {"J", "+100"}, 25},
      {"own game asks for the count", {"J", "E", "+100"}, 25},
      {"who begins", {"J", "N", "Enter", "+100"}, 25},
      {"the board, a move asked for", {"J", "N", "Enter", "D", "+1500"}, 25},
      {"after moves", moves, 25},
      {"the result", {"J", "N", "Enter", "D", "3", "1", "2", "3", "2", "+1000"}, 25},
  };
  for (const ScreenCase& c : cases) {
    auto script = c.keys;
    script.insert(script.end(), {"shot:screen", "F1"});
    play(script);  // F1 ends most screens; the intro waits on
    const console::ScreenPicture& picture = shot("screen");
    const TerminalLayout layout = terminal_layout(picture, 24, 80);
    EXPECT_TRUE(layout.fits) << c.name;
    EXPECT_EQ(layout.left_out, c.left_out) << c.name;
    for (int row = 1; row <= console::kRows; ++row) {
      if (row == layout.left_out) {
        EXPECT_TRUE(platform::row_is_empty(picture, row)) << c.name;
      } else {
        EXPECT_EQ(layout.terminal_row(row), row - (layout.left_out != 0 && row > layout.left_out ? 2 : 1)) << c.name;
      }
    }
  }
}

struct SizeCase {
  const char* name;
  int rows, columns;
  TerminalLayout expected;
};

TEST_F(TerminalLayoutTest, TheSizeDecidesWhereThePictureStands) {
  play({});  // the intro: row 24 is its lowest empty row
  const SizeCase cases[] = {
      {"80 x 25 as it is", 25, 80, {true, 0, 0, 0}},
      {"80 x 24 without an empty row", 24, 80, {true, 0, 0, 24}},
      {"120 x 40 centred", 40, 120, {true, 20, 7, 0}},
      {"odd sizes round down", 26, 81, {true, 0, 0, 0}},
      {"a column too few", 25, 79, {}},
      {"80 x 23", 23, 80, {}},
      {"tiny", 1, 1, {}},
  };
  for (const SizeCase& c : cases) EXPECT_EQ(terminal_layout(screen(), c.rows, c.columns), c.expected) << c.name;
}

TEST_F(TerminalLayoutTest, AScreenWithoutAnEmptyRowNeedsAllTwentyFive) {
  play({});
  for (int row = 1; row <= console::kRows; ++row) {
    console::move_cursor(row, 1);
    console::print_text("x");
  }
  EXPECT_FALSE(terminal_layout(screen(), 24, 80).fits);
  EXPECT_TRUE(terminal_layout(screen(), 25, 80).fits);
}

}  // namespace
