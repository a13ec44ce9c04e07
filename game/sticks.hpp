#pragma once
// Putting sticks on the board and taking them off, always by XOR of the
// stick picture: the board shows exactly sticks 1..sticks_left.
namespace game {

void fill_board();
void trim_board();
void remove_sticks();

}  // namespace game
