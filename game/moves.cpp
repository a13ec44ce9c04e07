/*
 * Takes one move from the keyboard: asks until a key gives a legal number, then lets remove_sticks
 * clear the sticks and lower the count.
 */
#include "game/moves.hpp"

#include "console/input.hpp"
#include "console/screen.hpp"
#include "console/text.hpp"
#include "console/tone.hpp"
#include "game/flow.hpp"
#include "game/prompt.hpp"
#include "game/prompts.hpp"
#include "game/sticks.hpp"

namespace game {

void human_move(int player) {
  console::move_cursor(23, 12);
  console::print_text(player == 1 ? "Spieler1: " : "Spieler2: ");
  for (;;) {
    print_blanks(23, 23, 3);
    name_prompt(Prompt::move, player);
    console::play_tone(600, 1);
    while (console::key_waiting() == 0) console::check_key_trap();
    state.key_text = console::read_key();
    state.take = console::number_value(state.key_text);
    console::move_cursor(23, 23);
    console::set_text_colour(4);
    // The echo does not test what remains, so with 2 sticks left and max_take 3, a 3 is shown and
    // then refused.
    if (state.take != 0 && state.take <= state.max_take) console::print_formatted("#", state.take);
    console::set_text_colour(3);
    // One stick must remain: with 3 left, 3 is refused and 2 ends the round.
    if (state.take > 0 && state.take <= state.max_take && state.sticks_left - state.take > 0) break;
    console::check_key_trap();
  }
  remove_sticks();
  if (state.sticks_left != 1) pause_steps(400);
  print_blanks(23, 12, 27);
  leave_prompt();
}

}  // namespace game
