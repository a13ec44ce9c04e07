/*
 * Ends a round with a fanfare, the winner's name and the new score. Whoever moved last has won,
 * since that move left one stick to the other, so the sign of turn tells the winner.
 */
#include "game/result.hpp"

#include "console/screen.hpp"
#include "console/tone.hpp"
#include "game/flow.hpp"
#include "game/prompts.hpp"

namespace game {

void show_round_result() {
  for (int k = 1; k <= 6; ++k) console::play_tone(static_cast<float>(k * 100), 1);
  if (state.turn == 1) {
    console::move_cursor(23, 12);
    console::print_text("Spieler 1 hat gewonnen !");
    state.score_p1 += 1;
  }
  if (state.turn == -1) {
    console::move_cursor(23, 12);
    console::print_text(state.vs_computer != 0 ? "Computer hat gewonnen !" : "Spieler 2 hat gewonnen !");
    state.score_p2 += 1;
  }
  console::set_text_colour(4);
  console::move_cursor(22, 70);
  console::print_formatted("####", state.score_p1);
  console::move_cursor(24, 70);
  console::print_formatted("####", state.score_p2);
  pause_steps(4000);
  console::set_text_colour(3);
  print_blanks(23, 12, 24);
  // Now the loser's sign; against the computer, setup_menu overwrites it.
  state.turn = -state.turn;
}

}  // namespace game
