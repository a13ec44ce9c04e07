/*
 * Checks how the computer picks its move, through whole scripted games and by calling
 * choose_take() directly. That function reads sticks_left and max_take from the shared game::state
 * and writes take; the direct tests set both inputs before they call it and subtract the sticks
 * themselves. Whoever leaves one stick wins, so a good move makes the sticks left, less one, a
 * multiple of max_take + 1. Where no move can do that, the number is drawn at random.
 */
#include "game/strategy.hpp"

#include <gtest/gtest.h>

#include <random>

#include "console/random.hpp"
#include "support/game_fixture.hpp"

namespace {

using namespace testing_support;

class StrategyTest : public GameTest {};

struct PresetCase {
  int spaces;
  float sticks;
  float take;
};

TEST_F(StrategyTest, MovingFirstOnEachPresetTheComputerFollowsTheResidueRule) {
  // With 23 sticks and at most 3, 22 % 4 = 2 is taken. With 37 and at most 5, 36 % 6 = 0, so the
  // draw decides.
  const PresetCase cases[] = {{0, 23, 2}, {1, 30, 4}, {2, 37, 5 /* lost: the generator's first draw */},
                              {3, 44, 1}, {4, 51, 2}, {5, 58, 3}};
  for (const PresetCase& c : cases) {
    std::vector<std::string_view> script = {"J", "N"};
    for (int i = 0; i < c.spaces; ++i) script.push_back("Space");
    script.insert(script.end(), {"Enter", "D", "shot:done"});
    ASSERT_EQ(play(script), Outcome::waiting) << c.sticks;
    EXPECT_EQ(game::state.take, c.take) << c.sticks;
    EXPECT_EQ(game::state.sticks_left, c.sticks - c.take) << c.sticks;
    EXPECT_EQ(cells(23, 12, 27), "Spieler1:                  ") << "the computer's line is cleared";
  }
}

TEST_F(StrategyTest, TheComputersNumberStandsInRedWithItsDigitInColumn23) {
  // The 37 sticks trimmed away take about half a second of tones; the move's
  // label and number then stand through its removal and pause.
  ASSERT_EQ(play({"J", "N", "Enter", "D", "+750", "shot:moving", "1"}), Outcome::waiting);
  const auto& moving = shot("moving");
  const std::string row = cells_of(moving, 23, 12, 13);
  EXPECT_EQ(row, "Computer:  2 ");
  EXPECT_EQ(moving.cell(23, 23).colour, 4);
  EXPECT_EQ(moving.cell(23, 12).colour, 3);
}

struct RuleCase {
  float sticks, max_take, take;
};

TEST(ChooseTake, WinningPositionsAreLeftWithRemainderOne) {
  // The take is (sticks - 1) % (max_take + 1): for 60 and 8 that is 59 % 9 = 5, which leaves 55,
  // or 6 x 9 + 1.
  const RuleCase cases[] = {{2, 3, 1}, {23, 3, 2}, {11, 8, 1}, {30, 4, 4}, {60, 8, 5}, {4, 3, 3}, {9, 8, 8}};
  for (const RuleCase& c : cases) {
    game::state.sticks_left = c.sticks;
    game::state.max_take = c.max_take;
    game::choose_take();
    EXPECT_EQ(game::state.take, c.take) << c.sticks << "/" << c.max_take;
  }
}

TEST(ChooseTake, LostPositionsDrawALegalRandomNumber) {
  // Starting the generator afresh makes the draws independent of the tests that ran before.
  console::reset_random();
  // The third value is not used here, as the take is random.
  const RuleCase lost[] = {{5, 3, 0}, {21, 3, 0}, {10, 8, 0}, {37, 5, 0}};
  for (int round = 0; round < 200; ++round) {
    for (const RuleCase& c : lost) {
      game::state.sticks_left = c.sticks;
      game::state.max_take = c.max_take;
      game::choose_take();
      ASSERT_GE(game::state.take, 1);
      ASSERT_LE(game::state.take, c.max_take);
      // A lost position holds at least max_take + 2 sticks, so even the largest take leaves two: 5
      // - 3 = 2.
      ASSERT_GE(c.sticks - game::state.take, 2);
    }
  }
}

TEST(ChooseTake, TheRandomChoicesAreTheSameInEveryRun) {
  auto draws = [] {
    console::reset_random();
    std::vector<float> out;
    for (int i = 0; i < 20; ++i) {
      // 20 % 4 = 0, a lost position, so that every call has to draw.
      game::state.sticks_left = 21;
      game::state.max_take = 3;
      game::choose_take();
      out.push_back(game::state.take);
    }
    return out;
  };
  const auto first = draws();
  EXPECT_EQ(first, draws());
  EXPECT_EQ(first[0], 3);  // floor(3 x 0.9686... + 1)
}

// In every own game where the computer moves first from a winning position,
// no sequence of legal moves by the person wins.
TEST(ChooseTake, FromAWinningPositionTheComputerAlwaysWins) {
  std::mt19937 person(20261222);
  int games = 0;
  for (int sticks = 23; sticks <= 60; ++sticks) {
    for (int max_take = 3; max_take <= 8; ++max_take) {
      // Lost starts are left out: the computer would move at random there and the person could
      // win.
      if ((sticks - 1) % (max_take + 1) == 0) continue;
      // Each remaining pairing is sampled with 40 games of random moves by the person, repeatable
      // through the fixed seed.
      for (int trial = 0; trial < 40; ++trial, ++games) {
        game::state.sticks_left = static_cast<float>(sticks);
        game::state.max_take = static_cast<float>(max_take);
        for (bool computer = true;; computer = !computer) {
          if (computer) {
            game::choose_take();
          } else {
            // A move must leave a stick, so with two left the person can take just 1. The range is
            // never empty, because the loop ends at one stick.
            const int most = std::min(max_take, static_cast<int>(game::state.sticks_left) - 1);
            game::state.take = static_cast<float>(std::uniform_int_distribution<int>(1, most)(person));
          }
          ASSERT_GE(game::state.take, 1);
          ASSERT_LT(game::state.take, game::state.sticks_left);
          game::state.sticks_left -= game::state.take;
          if (game::state.sticks_left == 1) {
            // The one who has just moved left the last stick to the other and has won.
            ASSERT_TRUE(computer) << sticks << " aus " << max_take << ", trial " << trial;
            break;
          }
        }
      }
    }
  }
  // Guards against a loop that skips too much: 228 pairings less 36 lost ones, 40 games each, make
  // 7680.
  EXPECT_GT(games, 5000);
}

TEST_F(StrategyTest, AWholeGameAgainstTheComputerIsWonByItFromAWinningStart) {
  // 3 aus 23, computer first: whatever the person takes, the computer answers to a multiple of 4 plus 1.
  ASSERT_EQ(play({"J", "N", "Enter", "D", "3", "1", "2", "3", "2"}), Outcome::waiting);
  // The sticks go 23, 21, 18, 17, 16, 13, 11, 9, 6, 5, 3, 1, with the computer moving first and
  // last.
  EXPECT_EQ(game::state.score_p2, 1);
  EXPECT_EQ(game::state.score_p1, 0);
}

}  // namespace
