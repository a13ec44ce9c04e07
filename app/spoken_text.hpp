#pragma once
// The game told in German sentences, for screen readers and speech: what each
// prompt asks and what the board holds, each move, each round's end. Made from
// the prompt the game names and from its state, never from the screen's text,
// and into fixed buffers, so that telling a round takes no heap.
#include <array>
#include <cstddef>
#include <string_view>

#include "game/prompt.hpp"

namespace app {

// What a player can know of the game at one moment.
struct GameView {
  game::NamedPrompt prompt;
  int sticks_left = 0;
  int max_take = 0;
  int take = 0;  // the move under way, or the last one
  int turn = 0;  // +1 Spieler 1, -1 Spieler 2 or the computer
  bool vs_computer = false;
  int score_p1 = 0;
  int score_p2 = 0;
  int preset_max_take = 0;  // the normal game the preset box shows
  int preset_sticks = 0;
  char tens_digit = 0;  // the own game's first digit, once typed
};

struct Sentence {
  std::array<char, 160> bytes{};
  std::size_t size = 0;
  bool urgent = false;  // the round's end: said at once rather than after what is being said
  std::string_view text() const { return {bytes.data(), size}; }
};

struct News {
  std::array<Sentence, 3> sentences;  // a move, the round's end, a prompt
  std::size_t count = 0;
};

// What has been told so far.
struct Told {
  GameView seen;
  int board = 0;      // the sticks the last sentence left on the board
  int move_from = 0;  // the sticks before the last move told
  int preset = 0;     // the sticks of the normal game last told
};

// The sentences due now that the game shows `now`, after all that `told`
// holds; `told` then holds `now` as well.
News news_since(Told& told, const GameView& now);

}  // namespace app
