#include "game/moves.hpp"

#include <gtest/gtest.h>

#include "support/game_fixture.hpp"

namespace {

using namespace testing_support;

class MovesTest : public GameTest {};

// Two people, 3 aus 23; these moves bring it to player 2 with the given count.
const std::vector<std::string_view> kToTwoLeft = {"3", "3", "3", "3", "3", "3", "3"};    // 2 left, player 2
const std::vector<std::string_view> kToThreeLeft = {"3", "3", "3", "3", "3", "3", "2"};  // 3 left, player 2

TEST_F(MovesTest, OnlyDigitsFromOneToMaxTakeThatLeaveAStickAreAccepted) {
  const struct {
    const char* name;
    std::vector<std::string_view> before;
    std::vector<std::string_view> keys;
    float left_after;
    std::size_t extra_prompts;  // refusals sound the prompt again
  } cases[] = {
      {"two left: 1", kToTwoLeft, {"1"}, 1, 0},
      {"two left: 2 3 0 refused, then 1", kToTwoLeft, {"2", "3", "0", "1"}, 1, 3},
      {"three left: 3 refused, 2 taken", kToThreeLeft, {"3", "2"}, 1, 1},
      {"three left: 4..9 and 0 refused", kToThreeLeft, {"4", "5", "6", "7", "8", "9", "0", "1"}, 2, 7},
      {"letters, Enter, blank, cursor key refused", {}, {"a", "Enter", "Space", "Up", "F2", "KP3"}, 20, 5},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(play(joined({{"N", "N", "Enter"}, c.before, c.keys})), Outcome::waiting) << c.name;
    settle_tones();
    EXPECT_EQ(game::state.sticks_left, c.left_after) << c.name;
    const std::size_t moves = c.before.size() + 1;
    // One prompt per move asked for, the refusals, and one more 600 Hz tone:
    // the next move's prompt, or the last note of the fanfare.
    EXPECT_EQ(count_tones(kPromptTone), moves + c.extra_prompts + 1) << c.name;
  }
}

TEST_F(MovesTest, TheEchoStandsInColumn23InRedWhileTheSticksGo) {
  ASSERT_EQ(play({"N", "N", "Enter", "2", "+50", "shot:removing", "x"}), Outcome::waiting);
  const auto& removing = shot("removing");
  const std::string row = cells_of(removing, 23, 12, 12);
  EXPECT_EQ(row, "Spieler1:  2");
  EXPECT_EQ(removing.cell(23, 23).colour, 4);
  EXPECT_EQ(removing.cell(23, 12).colour, 3);
}

TEST_F(MovesTest, PlayerTwoIsAskedTheSameWayAndTheLineIsClearedAfterEachMove) {
  ASSERT_EQ(play({"N", "N", "Enter", "3", "shot:p2"}), Outcome::waiting);
  const std::string row = cells_of(shot("p2"), 23, 12, 27);
  EXPECT_EQ(row, "Spieler2:                  ");
  EXPECT_EQ(screen().text_colour, 3);
}

TEST_F(MovesTest, AKeyPressedDuringTheRemovalIsTheNextMove) {
  ASSERT_EQ(play({"N", "N", "Enter", "3", "+50", "2"}), Outcome::waiting);
  EXPECT_EQ(game::state.sticks_left, 18);
  EXPECT_EQ(cells(23, 12, 10), "Spieler1: ");
}

}  // namespace
