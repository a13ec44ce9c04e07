#pragma once
// The end of a round: fanfare, winner, scores, pause.
namespace game {

void show_round_result();

}  // namespace game
