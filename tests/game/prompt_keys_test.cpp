#include "app/prompt_keys.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/game_fixture.hpp"

namespace {

using namespace testing_support;

class PromptKeysTest : public GameTest {};

// The keys of a mask, as the on-screen keys read: letters, "_" for Space, "R" for Enter, digits.
std::string named(std::uint32_t keys) {
  const std::string letters = "JNEQID_R";
  std::string out;
  for (std::size_t i = 0; i < letters.size(); ++i) {
    if ((keys & (1u << i)) != 0) out += letters[i];
  }
  for (int d = 0; d <= 9; ++d) {
    if ((keys & app::digit_key(d)) != 0) out += static_cast<char>('0' + d);
  }
  return out;
}

struct KeysCase {
  const char* name;
  std::vector<std::string_view> script;
  const char* keys;
};

TEST_F(PromptKeysTest, EachPromptOffersTheKeysItTakes) {
  const KeysCase cases[] = {
      {"the intro", {}, "JN"},
      {"the menu", {"N"}, "NEQ"},
      {"the preset box", {"N", "N"}, "_R"},
      {"a move of the first normal game: at most 3", {"N", "N", "Enter"}, "123"},
      {"own game: the most a move takes", {"N", "E"}, "345678"},
      {"own game: the first digit", {"N", "E", "5"}, "23456"},
      {"own game: the second digit", {"N", "E", "5", "3"}, "0123456789"},
      {"own game of 30, at most 5", {"N", "E", "5", "3", "0"}, "12345"},
      {"who begins", {"J", "N", "Enter"}, "ID"},
      // 23 sticks, 3 at most: after seven moves of 3, two are left, and a move must leave one.
      {"two sticks left: only 1", {"N", "N", "Enter", "3", "3", "3", "3", "3", "3", "3"}, "1"},
      {"between rounds the menu", joined({{"N", "N", "Enter"}, kPlayer2WinsMoves}), "NEQ"},
  };
  for (const KeysCase& c : cases) {
    ASSERT_EQ(play(c.script), Outcome::waiting) << c.name;
    EXPECT_EQ(named(app::prompt_keys(game::current_prompt(), game::state)), c.keys) << c.name;
  }
}

}  // namespace
