/*
 * Checks the board of sticks by comparing screen pixels with a stick picture written out by hand,
 * and by counting the tones that go with drawing and taking sticks. Most of it plays the real game
 * from a list of keys and then looks at the final screen, a named shot or the tone log. The
 * expected slot positions are worked out here, apart from the game's own tables, so that a mistake
 * in those tables shows up.
 */
#include "game/board.hpp"

#include <gtest/gtest.h>

#include <array>

#include "game/sticks.hpp"
#include "support/game_fixture.hpp"

namespace {

using namespace testing_support;

class BoardTest : public GameTest {};

// The stick picture, row by row: '.' black, 'r' red, 'b' brown.
std::array<std::string, 71> stick_rows() {
  // The 71 rows are one black row, a rounded head of 10 rows and a stem of 60. The black row
  // counts as part of the stick's block, so it has to be compared too.
  std::array<std::string, 71> rows;
  rows[0] = "............";
  rows[1] = "..rrrrrrrr..";
  rows[2] = ".rrrrrrrrrr.";
  for (int r = 3; r <= 9; ++r) rows[static_cast<std::size_t>(r)] = "rrrrrrrrrrrr";
  rows[10] = ".rrrrrrrrrr.";
  for (int r = 11; r <= 70; ++r) rows[static_cast<std::size_t>(r)] = "..bbbbbbbb..";
  return rows;
}

// Whether slot `slot` shows the stick exactly, or is all black.
enum class Slot { stick, empty, other };
Slot slot_state(const console::ScreenPicture& p, int slot) {
  // Each half of the board holds 30 slots in groups of five. Sticks are 16 pixels apart and groups
  // 96, which leaves a wider gap after every fifth. Slot 36 gives c = 5, so x0 = 40 + 0 + 96 =
  // 136, on the lower row at y 190.
  const int c = (slot - 1) % 30;
  const int x0 = 40 + 16 * (c % 5) + 96 * (c / 5);
  const int y0 = slot <= 30 ? 104 : 190;
  static const auto rows = stick_rows();
  bool stick = true;
  bool empty = true;
  for (int y = 0; y < 71; ++y) {
    for (int x = 0; x < 12; ++x) {
      const char want = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
      const int colour = want == 'r' ? 4 : want == 'b' ? 6 : 0;
      const auto px = p.pixel(x0 + x, y0 + y);
      stick &= px == colour;
      empty &= px == 0;
    }
  }
  // The stick has coloured pixels, so both flags cannot hold at once. A half-drawn or damaged slot
  // comes out as other, which no board expects.
  return stick ? Slot::stick : empty ? Slot::empty : Slot::other;
}

// Sticks fill the slots from 1 upwards without holes, so taking 3 of 23 must empty slots 23, 22
// and 21.
void expect_board(const console::ScreenPicture& p, int sticks, const char* what) {
  for (int slot = 1; slot <= 60; ++slot) {
    EXPECT_EQ(slot_state(p, slot), slot <= sticks ? Slot::stick : Slot::empty) << what << ", slot " << slot;
  }
}

TEST(BoardTables, SlotsAndPresetsFollowTheirRules) {
  game::load_board_tables();
  const std::array<std::array<int, 3>, 8> slots = {{{1, 40, 104},
                                                    {5, 104, 104},
                                                    {6, 136, 104},
                                                    {30, 584, 104},
                                                    {31, 40, 190},
                                                    {36, 136, 190},
                                                    {59, 568, 190},
                                                    {60, 584, 190}}};
  for (const auto& [slot, x, y] : slots) {
    EXPECT_EQ(game::stick_slots[static_cast<std::size_t>(slot)].x, x) << slot;
    EXPECT_EQ(game::stick_slots[static_cast<std::size_t>(slot)].y, y) << slot;
  }
  const std::array<std::array<int, 2>, 6> presets = {{{3, 23}, {4, 30}, {5, 37}, {6, 44}, {7, 51}, {8, 58}}};
  // Both tables count from 1, while the expected list counts from 0. In each preset the sticks are
  // 7 * max_take + 2, for example 7 * 3 + 2 = 23.
  for (std::size_t p = 1; p <= 6; ++p) {
    EXPECT_EQ(game::presets[p].max_take, presets[p - 1][0]);
    EXPECT_EQ(game::presets[p].stick_count, presets[p - 1][1]);
  }
}

TEST_F(BoardTest, TheSpriteIsMadeAndLeavesNoTrace) {
  ASSERT_EQ(play({"N", "shot:menu"}), Outcome::waiting);
  // The sprite starts with the captured block's width and height, low byte first.
  EXPECT_EQ(game::stick_sprite[0] | (game::stick_sprite[1] << 8), 12);
  EXPECT_EQ(game::stick_sprite[2] | (game::stick_sprite[3] << 8), 71);
  const console::ScreenPicture& p = screen();
  for (int y = 0; y <= 69; ++y) {  // row 70 belongs to "<F1> - Quit" by now
    for (int x = 50; x <= 61; ++x) ASSERT_EQ(p.pixel(x, y), 0) << x << "," << y;
  }
}

struct BoardCase {
  const char* name;
  std::vector<std::string_view> script;
  int sticks;
};

TEST_F(BoardTest, TheBoardShowsExactlySticksOneToSticksLeft) {
  const BoardCase cases[] = {
      {"the menu over a full board", {"N"}, 60},
      {"23 after the menu", {"N", "N", "Enter"}, 23},
      {"31", {"N", "E", "3", "3", "1"}, 31},
      {"60", {"N", "E", "8", "6", "0"}, 60},
      {"after taking 3 of 23", {"N", "N", "Enter", "3"}, 20},
      {"the leftover stick through the result",
       joined({{"N", "N", "Enter"}, kPlayer2WinsMoves, {"+500", "shot:x", "F1"}}), 1},
      {"the next round's full board", joined({{"N", "N", "Enter"}, kPlayer2WinsMoves}), 60},
  };
  for (const BoardCase& c : cases) {
    const Outcome outcome = play(c.script);
    // F1 ends the program in text mode, so the case that quits is judged by the shot taken before
    // the key.
    expect_board(outcome == Outcome::ended ? shot("x") : screen(), c.sticks, c.name);
  }
}

TEST_F(BoardTest, EveryStickDrawnOrTakenSoundsOneShortLowTone) {
  ASSERT_EQ(play({"N", "N", "Enter", "3"}), Outcome::waiting);
  settle_tones();
  const auto& tones = device().tones();
  // 60 laid out, 37 trimmed, the prompt, 3 taken, the next prompt.
  ASSERT_EQ(tones.size(), 60U + 37U + 1U + 3U + 1U);
  // 60 - 23 = 37 sticks are trimmed, so the first 97 tones, 0 to 96, belong to the sticks and
  // number 97 is the prompt.
  for (std::size_t i = 0; i < 97; ++i) {
    EXPECT_EQ(tones[i].tone.divisor, kStickTone) << i;
    // A clock tick has 32 fine ticks, so 8 is a quarter of one.
    EXPECT_EQ(tones[i].tone.length, 8U) << i;
  }
  EXPECT_EQ(tones[97].tone.divisor, kPromptTone);
  for (std::size_t i = 98; i < 101; ++i) EXPECT_EQ(tones[i].tone.divisor, kStickTone) << i;
}

TEST_F(BoardTest, AFullOwnGameTrimsNothingAndALaterRoundErasesTheLeftoverWithoutATone) {
  ASSERT_EQ(play({"N", "E", "8", "6", "0"}), Outcome::waiting);
  settle_tones();
  EXPECT_EQ(count_tones(kStickTone, kStickToneLength), 60U);
  ASSERT_EQ(play(joined({{"N", "N", "Enter"}, kPlayer2WinsMoves})), Outcome::waiting);
  settle_tones();
  // Round 1: 60 + 37 + 22 taken; round 2: 60 laid out, the leftover erased silently.
  EXPECT_EQ(count_tones(kStickTone, kStickToneLength), 60U + 37U + 22U + 60U);
}

}  // namespace
