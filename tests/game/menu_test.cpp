/*
 * Checks the menu between the intro and the first move: the preset box, the own game typed digit
 * by digit, and the question of who begins. Each test sends keys and compares the limits the round
 * was given, or the text and colours on rows 22 to 24. Shots catch the steps in between, because
 * the menu is wiped before the first prompt appears.
 */
#include "game/menu.hpp"

#include <gtest/gtest.h>

#include "support/game_fixture.hpp"

namespace {

using namespace testing_support;

class MenuTest : public GameTest {};

struct SetupCase {
  const char* name;
  std::vector<std::string_view> script;  // after the intro's "N"
  float sticks_left;
  float max_take;
};

TEST_F(MenuTest, EachPathSetsUpTheRound) {
  // Presets step from 3 aus 23 to 8 aus 58, and the sixth Space returns to the first. Alt+D and
  // Ctrl+M are here because D's PC scan code is 32, the code of Space, and Ctrl+M is character 13,
  // the code of Enter. In an own game, unsuitable digits are skipped: after 6, the keys 0 1 7 8 9
  // do nothing and 5 1 makes 51.
  const SetupCase cases[] = {
      {"Enter at once", {"N", "Enter"}, 23, 3},
      {"lower-case n", {"n", "Enter"}, 23, 3},
      {"one Space", {"N", "Space", "Enter"}, 30, 4},
      {"five Spaces", {"N", "Space", "Space", "Space", "Space", "Space", "Enter"}, 58, 8},
      {"six Spaces wrap round", {"N", "Space", "Space", "Space", "Space", "Space", "Space", "Enter"}, 23, 3},
      {"Alt+D steps like Space", {"N", "Alt+D", "Enter"}, 30, 4},
      {"Ctrl+M plays like Enter", {"N", "Space", "Ctrl+M"}, 30, 4},
      {"KPEnter plays like Enter", {"N", "KPEnter"}, 23, 3},
      {"other keys are ignored", {"x", "1", "Up", "N", "a", "Esc", "Up", "Enter"}, 23, 3},
      {"own game 5 aus 37", {"E", "5", "3", "7"}, 37, 5},
      {"lower-case e", {"e", "3", "2", "3"}, 23, 3},
      {"own game 8 aus 60", {"E", "8", "6", "0"}, 60, 8},
      {"most-per-move ignores 2 and 9", {"E", "2", "9", "0", "Space", "4", "4", "4"}, 44, 4},
      {"first digit ignores 0 1 7 8 9", {"E", "6", "0", "1", "7", "8", "9", "5", "1"}, 51, 6},
  };
  for (const SetupCase& c : cases) {
    auto script = joined({{"N"}, c.script});
    ASSERT_EQ(play(script), Outcome::waiting) << c.name;
    EXPECT_EQ(game::state.sticks_left, c.sticks_left) << c.name;
    EXPECT_EQ(game::state.max_take, c.max_take) << c.name;
    // The box is three rows high, so the rows above and below the prompt must be blank again.
    EXPECT_EQ(cells(22, 4, 41), std::string(41, ' ')) << c.name << ": nothing of the menu stays";
    EXPECT_EQ(cells(24, 4, 41), std::string(41, ' ')) << c.name;
    EXPECT_EQ(cells(23, 12, 10), "Spieler1: ") << c.name;
  }
}

TEST_F(MenuTest, ThePresetBoxShowsEachPresetInItsFourteenColumns) {
  ASSERT_EQ(play({"N", "N", "shot:1", "Space", "shot:2", "Space", "Space", "Space", "Space", "shot:6", "Space"}),
            Outcome::waiting);
  // One Space reaches the second preset, four more the sixth, and the last wraps to the first,
  // which is what the screen shows now.
  EXPECT_EQ(cells(23, 5, 24), "\xB3  3  aus  23  \xB3 \x19=Space");
  EXPECT_EQ(screen().cell(22, 5).character, 0xDA);
  EXPECT_EQ(screen().cell(22, 5).colour, 2);
  EXPECT_EQ(screen().cell(23, 8).colour, 3);
  // The borders stand in columns 5 and 20, so the 14 columns from 6 on are the inside of the box.
  auto box = [&](const std::string& name) { return cells_of(shot(name), 23, 6, 14); };
  EXPECT_EQ(box("1"), "  3  aus  23  ");  // before the first Space
  EXPECT_EQ(box("2"), "  4  aus  30  ");
  EXPECT_EQ(box("6"), "  8  aus  58  ");
}

// Seven moves of 4 and one of 1 take 29 of the 30 sticks. Player 1 begins, so the eighth move,
// which leaves one stick, is player 2's.
TEST_F(MenuTest, TheBoxOpensAtTheFirstPresetInEveryRound) {
  // Round 1 on 4 aus 30, won by player 2; round 2's box opens at 3 aus 23 again.
  ASSERT_EQ(play(joined({{"N", "N", "Space", "Enter"}, {"4", "4", "4", "4", "4", "4", "4", "1"}, {"N"}})),
            Outcome::waiting);
  EXPECT_EQ(game::state.score_p2, 1);
  EXPECT_EQ(cells(23, 6, 14), "  3  aus  23  ");
}

TEST_F(MenuTest, AnOwnCountOutsideTwentyThreeToSixtyIsRefusedWithTheTone) {
  // The pairs 20, 21, 22, 61 and 69 all start with an allowed digit, so they can be refused only
  // once the second digit is typed. 23 is the lowest count accepted.
  ASSERT_EQ(play({"N", "E", "5", "2", "0", "2", "1", "2", "2", "6", "1", "6", "9", "shot:retry", "2", "3"}),
            Outcome::waiting);
  settle_tones();
  EXPECT_EQ(count_tones(kOwnGameTone), 6U);  // the first request and five refusals
  EXPECT_EQ(game::state.sticks_left, 23);
  EXPECT_EQ(game::state.max_take, 5);
  const auto& retry = shot("retry");
  // A refusal clears just the count; the 5 chosen before it stays and is still in force when 23 is
  // accepted.
  EXPECT_EQ(retry.cell(23, 22).character, '5');
  EXPECT_EQ(retry.cell(23, 22).colour, 4);
  EXPECT_EQ(retry.cell(23, 38).character, ' ');  // the refused count is wiped
  EXPECT_EQ(retry.cell(23, 39).character, ' ');
}

TEST_F(MenuTest, TheOwnGameRowIsLaidOutAsTyped) {
  // The shot comes before the last digit, since the 5 completes 35 and starts the round.
  ASSERT_EQ(play({"N", "E", "4", "3", "shot:typing", "5"}), Outcome::waiting);
  const auto& typing = shot("typing");
  const std::string row = cells_of(typing, 23, 4, 35);
  EXPECT_EQ(row, "Wegnehmen (3..8)  4  aus (23..60) 3");
  EXPECT_EQ(typing.cell(23, 4).colour, 3);
  // Typed digits, in columns 22 and 38, are in colour 4, and the printed words around them in
  // colour 3.
  EXPECT_EQ(typing.cell(23, 22).colour, 4);
  EXPECT_EQ(typing.cell(23, 25).colour, 3);
  EXPECT_EQ(typing.cell(23, 38).colour, 4);
}

TEST_F(MenuTest, TheWhoBeginsQuestionIsAskedOnlyAgainstTheComputer) {
  ASSERT_EQ(play({"J", "N", "Enter", "shot:asked", "i"}), Outcome::waiting);
  const std::string asked = cells_of(shot("asked"), 23, 5, 23);
  EXPECT_EQ(asked, "Wer soll beginnen (I/D)");
  EXPECT_EQ(cells(23, 12, 10), "Spieler1: ");

  ASSERT_EQ(play({"N", "N", "Enter"}), Outcome::waiting);
  EXPECT_EQ(cells(23, 12, 10), "Spieler1: ");  // straight to the first move
}

}  // namespace
