#pragma once
// The computer's move: the residue rule, and a random legal move when the
// computer stands in a lost position.
namespace game {

void computer_move();
void choose_take();
void random_take();

}  // namespace game
