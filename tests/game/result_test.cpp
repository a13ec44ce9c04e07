/*
 * Plays rounds to their end and checks what follows the last move: the winner's message, the
 * score, the fanfare and the next menu. Scripts win the round, "+" steps let game time pass, and
 * named shots keep the screen at that moment for checks after the run. Scores are read from
 * game::state, which still holds them when the run is over.
 */
#include "game/result.hpp"

#include <gtest/gtest.h>

#include "support/game_fixture.hpp"

namespace {

using namespace testing_support;

class ResultTest : public GameTest {};

struct WinnerCase {
  const char* name;
  std::vector<std::string_view> script;
  std::string message;
  // The computer plays as the second player, so its wins count in score_p2.
  float score_p1, score_p2;
};

TEST_F(ResultTest, TheWinnerIsAnnouncedAndCounted) {
  const WinnerCase cases[] = {
      {"player 1", joined({{"N", "N", "Enter"}, kPlayer1WinsMoves}), "Spieler 1 hat gewonnen !", 1, 0},
      {"player 2", joined({{"N", "N", "Enter"}, kPlayer2WinsMoves}), "Spieler 2 hat gewonnen !", 0, 1},
      {"the computer", {"J", "N", "Enter", "D", "3", "1", "2", "3", "2"}, "Computer hat gewonnen !", 0, 1},
  };
  for (const WinnerCase& c : cases) {
    auto script = c.script;
    // One second on, the message still stands: the pause after the last move lasts 2 s. F1 then
    // ends the run, hence Outcome::ended below.
    script.insert(script.end(), {"+1000", "shot:result"});
    script.push_back("F1");
    ASSERT_EQ(play(script), Outcome::ended) << c.name;
    const auto& result = shot("result");
    EXPECT_EQ(cells_of(result, 23, 12, static_cast<int>(c.message.size())), c.message) << c.name;
    EXPECT_EQ(result.cell(23, 12).colour, 3) << c.name;
    EXPECT_EQ(game::state.score_p1, c.score_p1) << c.name;
    EXPECT_EQ(game::state.score_p2, c.score_p2) << c.name;
    // The score is set to the right in four places, columns 70 to 73, so a single digit stands in
    // column 73.
    EXPECT_EQ(cells_of(result, 22, 70, 4), "   " + std::to_string(static_cast<int>(c.score_p1))) << c.name;
    EXPECT_EQ(cells_of(result, 24, 70, 4), "   " + std::to_string(static_cast<int>(c.score_p2))) << c.name;
    EXPECT_EQ(result.cell(22, 73).colour, 4);
  }
}

TEST_F(ResultTest, AfterThePauseTheMessageIsGoneAndTheNextRoundBegins) {
  // The computer's last move ends about 600 ms after the person's last key,
  // the pause 2 s later; the next menu follows the 60 new sticks.
  ASSERT_EQ(play({"J", "N", "Enter", "D", "3", "1", "2", "3", "2", "+2800", "shot:cleared", "x"}), Outcome::waiting);
  const auto& cleared = shot("cleared");
  // "Spieler 1 hat gewonnen !" has 24 characters, so the longest message fills columns 12 to 35.
  for (int col = 12; col <= 35; ++col) EXPECT_EQ(cleared.cell(23, col).character, ' ') << col;
  EXPECT_EQ(cleared.text_colour, 3);
  EXPECT_EQ(cells(23, 6, 35), "<N>ormal - <E>igenes Spiel - <Q>uit");
}

TEST_F(ResultTest, SixRisingFanfareTonesOfOneTickEach) {
  ASSERT_EQ(play(joined({{"N", "N", "Enter"}, kPlayer2WinsMoves})), Outcome::waiting);
  settle_tones();
  const auto& tones = device().tones();
  std::vector<console::ToneEvent> fanfare;
  for (const auto& t : tones) {
    if (t.tone.length == 32 && t.tone.divisor != kPromptTone) fanfare.push_back(t);
  }
  // Must stop the test on a wrong count, since the loop indexes five divisors and back() needs an
  // element.
  ASSERT_EQ(fanfare.size(), 5U);  // 600 Hz is the prompt's divisor too
  // The PC timer's 1193180 Hz divided by 100, 200, 300, 400 and 500 Hz, rounded down: 1193180 /
  // 200 gives 5965. Smaller divisors sound higher.
  const unsigned divisors[] = {11931, 5965, 3977, 2982, 2386};
  for (std::size_t i = 0; i < fanfare.size(); ++i) {
    EXPECT_EQ(fanfare[i].tone.divisor, divisors[i]);
    if (i > 0) {
      EXPECT_EQ(fanfare[i].start_tick, fanfare[i - 1].start_tick + 32);
    }
  }
  // The sixth, 600 Hz, follows the fifth without a gap.
  const auto sixth = std::find_if(tones.begin(), tones.end(), [&](const console::ToneEvent& t) {
    // The start tick singles out the sixth note, as its divisor is shared with the prompts.
    return t.start_tick == fanfare.back().start_tick + 32;
  });
  ASSERT_NE(sixth, tones.end());
  EXPECT_EQ(sixth->tone.divisor, kPromptTone);
  EXPECT_EQ(sixth->tone.length, 32U);
}

TEST_F(ResultTest, AScoreTooWideForItsFourPlacesIsWrittenWithPercent) {
  // A run that has already counted 9999 wins for player 1 and 7 for player 2.
  game::GameState start;
  start.score_p1 = 9999;
  start.score_p2 = 7;
  auto script = joined({{"N", "N", "Enter"}, kPlayer1WinsMoves});
  script.insert(script.end(), {"+1000", "shot:result", "F1"});
  ASSERT_EQ(play(script, start), Outcome::ended);
  const auto& result = shot("result");
  // The win makes 10000, five digits for four places. With the percent sign it fills columns 70 to
  // 75, and the seventh cell read shows that nothing follows.
  EXPECT_EQ(cells_of(result, 22, 70, 7), "%10000 ");
  EXPECT_EQ(cells_of(result, 24, 70, 4), "   7");
}

}  // namespace
