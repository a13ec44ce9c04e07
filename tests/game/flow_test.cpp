/*
 * Plays whole games from key lists to check the order of events around the moves: who begins, when
 * a round is over and how the program is left. A list that leaves the game wanting another key
 * gives Outcome::waiting, and one that quits gives Outcome::ended. The tests then read the prompt
 * on row 23, the game state, the keyboard flags or the order of the tones.
 */
#include "game/flow.hpp"

#include <gtest/gtest.h>

#include "console/input.hpp"
#include "support/game_fixture.hpp"

namespace {

using namespace testing_support;

class FlowTest : public GameTest {};

struct FirstMoverCase {
  const char* name;
  std::vector<std::string_view> script;  // ends at the first prompt of the round in question
  std::string prompt;                    // the label on row 23 then
  float sticks_left;
};

TEST_F(FlowTest, WhoMovesFirst) {
  const FirstMoverCase cases[] = {
      {"two people, round 1", {"N", "N", "Enter"}, "Spieler1: ", 23},
      {"player 2 won round 1", joined({{"N", "N", "Enter"}, kPlayer2WinsMoves, {"N", "Enter"}}), "Spieler1: ", 23},
      {"player 1 won round 1", joined({{"N", "N", "Enter"}, kPlayer1WinsMoves, {"N", "Enter"}}), "Spieler2: ", 23},
      {"player 1 won rounds 1 and 2",
       joined({{"N", "N", "Enter"}, kPlayer1WinsMoves, {"N", "Enter"}, kPlayer1WinsMoves, {"N", "Enter"}}),
       "Spieler1: ", 23},
      {"computer, I", {"J", "N", "Enter", "I"}, "Spieler1: ", 23},
      {"computer, D: it takes 2 of 23 first", {"J", "N", "Enter", "D"}, "Spieler1: ", 21},
      // The person loses round 1 after moving first; "I" again lets the person begin.
      {"computer won, then I",
       {"J", "N", "Enter", "I", "1", "1", "1", "1", "1", "1", "N", "Enter", "I"},
       "Spieler1: ",
       23},
      {"computer won, then D",
       {"J", "N", "Enter", "I", "1", "1", "1", "1", "1", "1", "N", "Enter", "D"},
       "Spieler1: ",
       21},
  };
  for (const FirstMoverCase& c : cases) {
    ASSERT_EQ(play(c.script), Outcome::waiting) << c.name;
    EXPECT_EQ(cells(23, 12, 10), c.prompt) << c.name;
    EXPECT_EQ(game::state.sticks_left, c.sticks_left) << c.name;
  }
}

TEST_F(FlowTest, TheComputerMovesBeforeThePersonAfterD) {
  ASSERT_EQ(play({"J", "N", "Enter", "D"}), Outcome::waiting);
  const auto divisors = tone_divisors();
  const auto computer = std::find(divisors.begin(), divisors.end(), kComputerTone);
  const auto prompt = std::find(divisors.begin(), divisors.end(), kPromptTone);
  // If the computer's tone were absent, find would return end(), which is not before the prompt,
  // so this also requires that the tone was heard.
  EXPECT_LT(computer, prompt);
}

struct QuitCase {
  const char* name;
  std::vector<std::string_view> script;
};

TEST_F(FlowTest, F1AndQEndInTextModeWithNumLockOff) {
  const QuitCase cases[] = {
      {"Q in the menu", {"N", "Q"}},
      {"q in the menu", {"J", "q"}},
      {"F1 in the menu", {"N", "F1"}},
      {"F1 in the preset box", {"N", "N", "Space", "F1"}},
      {"F1 in the own game", {"N", "E", "5", "F1"}},
      {"F1 at the who-begins question", {"J", "N", "Enter", "F1"}},
      {"F1 at a move prompt", {"N", "N", "Enter", "F1"}},
      {"F1 during a removal", {"N", "N", "Enter", "3", "+120", "F1"}},
      {"F1 during the result pause", joined({{"N", "N", "Enter"}, kPlayer2WinsMoves, {"+1000", "F1"}})},
      {"Shift+F1 at a move prompt", {"N", "N", "Enter", "Shift+F1"}},
  };
  // Whatever the game was doing, leaving it must restore text mode, switch off the Num Lock it
  // turned on at the start, and wait until the queued tones have been played.
  for (const QuitCase& c : cases) {
    ASSERT_EQ(play(c.script), Outcome::ended) << c.name;
    EXPECT_EQ(screen().mode, console::kTextMode) << c.name;
    EXPECT_EQ(console::read_keyboard_flags() & console::kNumLockBit, 0) << c.name;
    EXPECT_TRUE(console::tone_player().idle()) << c.name << ": queued tones sound out first";
  }
}

TEST_F(FlowTest, F1DuringARemovalStopsItHalfway) {
  ASSERT_EQ(play({"N", "N", "Enter", "3", "+120", "F1"}), Outcome::ended);
  // Sticks are counted off one at a time, so stopping in the middle of taking 3 from 23 leaves 21
  // or 22.
  EXPECT_GT(game::state.sticks_left, 20);
  EXPECT_LT(game::state.sticks_left, 23);
}

TEST_F(FlowTest, F1OnTheIntroIsIgnored) {
  // The first three keys must neither quit nor answer the question; the N then chooses a game
  // between two people.
  ASSERT_EQ(play({"F1", "Shift+F1", "x", "N"}), Outcome::waiting);
  EXPECT_EQ(screen().mode, console::kGraphicsMode);
  EXPECT_EQ(game::state.vs_computer, 0);
  EXPECT_EQ(cells(23, 6, 35), "<N>ormal - <E>igenes Spiel - <Q>uit");
}

TEST_F(FlowTest, NumLockIsSwitchedOnAtStartSoTheKeypadTypesDigits) {
  ASSERT_EQ(play({"N", "N", "Enter", "KP2"}), Outcome::waiting);
  EXPECT_NE(console::read_keyboard_flags() & console::kNumLockBit, 0);
  // The keypad's 2 counts as a digit only with Num Lock on, and 23 - 2 = 21 shows that it was
  // taken as a move.
  EXPECT_EQ(game::state.sticks_left, 21);
}

TEST_F(FlowTest, ARoundEndsAtOnceWhenOneStickIsLeft) {
  // No key follows the last move: the player who leaves a single stick has won, and the game goes
  // on to the next menu by itself.
  ASSERT_EQ(play(joined({{"N", "N", "Enter"}, kPlayer2WinsMoves})), Outcome::waiting);
  EXPECT_EQ(game::state.sticks_left, 1);  // the next menu waits over a full board
  EXPECT_EQ(game::state.score_p2, 1);
  EXPECT_EQ(game::state.score_p1, 0);
  EXPECT_EQ(cells(23, 6, 35), "<N>ormal - <E>igenes Spiel - <Q>uit");
}

}  // namespace
