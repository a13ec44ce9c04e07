#pragma once
// The spine of the game: its one global state, the start-up, the endless
// round loop, the play loop of a round, the quit routine and the idle pause.
#include "console/text.hpp"

namespace game {

// Every variable of the game, for the whole run. Numbers are single precision
// and hold whole values; truth values are -1 and 0.
struct GameState {
  float turn = 0;         // +1 player 1, -1 player 2 or the computer
  float sticks_left = 0;  // sticks on the board
  float max_take = 0;     // most sticks one move may take
  float vs_computer = 0;  // -1 when player 2 is the computer
  float take = 0;         // sticks chosen for the current move
  float score_p1 = 0;
  float score_p2 = 0;
  float preset_index = 0;  // the normal game the preset box shows, 1..6
  float key_code = 0;      // code of the key read in the preset box
  console::Text key_text;
  console::Text count_text;
  console::Text box_key_text;
};

extern GameState state;

[[noreturn]] void run_game();
void play_round();
[[noreturn]] void quit_game();
void pause_steps(int steps);

}  // namespace game
