/*
 * Runs scripted keys through the game and checks what it reports about the prompt it stops at. The
 * tests let play() use up a script, expect Outcome::waiting, and then read game::current_prompt()
 * for the prompt, the player, the running count of askings and the keys refused. That report is
 * shared state, so it must be read before the next play() changes it.
 */
#include "game/prompt.hpp"

#include <gtest/gtest.h>

#include "support/game_fixture.hpp"

namespace {

using namespace testing_support;
using game::Prompt;

class PromptTest : public GameTest {};

struct PromptCase {
  const char* name;
  std::vector<std::string_view> script;
  Prompt prompt;
  // 0 at the prompts that belong to neither player. The computer's turn asks for nothing, so after
  // "D" the game waits for player 1.
  int player;
};

TEST_F(PromptTest, TheGameNamesThePromptItWaitsAt) {
  // In the 65 case the 6 passes as a first digit; the number fails once the second digit is known,
  // which leads back to own_tens.
  const PromptCase cases[] = {
      {"the intro's question", {}, Prompt::intro, 0},
      {"a refused key keeps the question", {"x"}, Prompt::intro, 0},
      {"the menu", {"N"}, Prompt::menu, 0},
      {"the preset box", {"N", "N"}, Prompt::preset_box, 0},
      {"the preset box after Space", {"N", "N", "Space"}, Prompt::preset_box, 0},
      {"two players: Spieler 1 moves first", {"N", "N", "Enter"}, Prompt::move, 1},
      {"then Spieler 2", {"N", "N", "Enter", "3"}, Prompt::move, 2},
      {"a refused move stays Spieler 2's", {"N", "N", "Enter", "3", "9"}, Prompt::move, 2},
      {"own game: most a move takes", {"N", "E"}, Prompt::own_max_take, 0},
      {"own game: first digit", {"N", "E", "5"}, Prompt::own_tens, 0},
      {"own game: second digit", {"N", "E", "5", "3"}, Prompt::own_units, 0},
      {"own game: out of range asks the first digit again", {"N", "E", "5", "6", "5"}, Prompt::own_tens, 0},
      {"own game played", {"N", "E", "5", "3", "7"}, Prompt::move, 1},
      {"against the computer: who begins", {"J", "N", "Enter"}, Prompt::who_begins, 0},
      {"I begin", {"J", "N", "Enter", "I"}, Prompt::move, 1},
      {"the computer begins, then Spieler 1", {"J", "N", "Enter", "D"}, Prompt::move, 1},
      {"after a round the menu again", joined({{"N", "N", "Enter"}, kPlayer2WinsMoves}), Prompt::menu, 0},
  };
  for (const PromptCase& c : cases) {
    ASSERT_EQ(play(c.script), Outcome::waiting) << c.name;
    EXPECT_EQ(game::current_prompt().prompt, c.prompt) << c.name;
    EXPECT_EQ(game::current_prompt().player, c.player) << c.name;
  }
}

TEST_F(PromptTest, EachAskingCountsSoThatARepeatedPromptIsSeen) {
  auto prompts_named = [&](std::vector<std::string_view> script) {
    const std::uint32_t before = game::current_prompt().serial;
    EXPECT_EQ(play(std::move(script)), Outcome::waiting);
    // The difference leaves this run's askings, whatever was counted before it, and unsigned
    // arithmetic keeps it right if the counter wraps.
    return game::current_prompt().serial - before;
  };
  const std::uint32_t to_the_move = prompts_named({"N", "N", "Enter"});
  EXPECT_EQ(prompts_named({"N", "N", "Enter", "x"}), to_the_move + 1) << "a refused key asks the move again";
  EXPECT_EQ(prompts_named({"N", "N", "Space", "Enter"}), to_the_move + 1) << "each key in the preset box";
}

TEST_F(PromptTest, KeysAPromptRefusesAreCountedUntilItIsAskedAnew) {
  struct Case {
    const char* name;
    std::vector<std::string_view> script;
    std::uint32_t refused;
  };
  // For "x", "N", "J" the intro refuses x, N answers it and the menu refuses J: 1, not 2. A
  // refusal raises serial but keeps this count.
  const Case cases[] = {
      {"none yet", {}, 0},
      {"two at the intro", {"x", "Space"}, 2},
      {"the menu counts its own", {"x", "N", "J"}, 1},
      {"a digit at who begins", {"J", "N", "Enter", "5"}, 1},
      {"own game: a 9 for the most a move takes", {"N", "E", "9"}, 1},
      {"own game: a 7 for the first digit", {"N", "E", "5", "7"}, 1},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(play(c.script), Outcome::waiting) << c.name;
    EXPECT_EQ(game::current_prompt().refused, c.refused) << c.name;
  }
}

}  // namespace
