#pragma once
// A person's move: one digit key, echoed, refused silently when illegal.
namespace game {

void human_move(int player);

}  // namespace game
