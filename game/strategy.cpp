/*
 * Plays the computer's move: picks a number, shows it and has the sticks removed.
 */
#include "game/strategy.hpp"

#include <cmath>

#include "console/exact_float.hpp"
#include "console/random.hpp"
#include "console/screen.hpp"
#include "console/tone.hpp"
#include "game/flow.hpp"
#include "game/prompts.hpp"
#include "game/sticks.hpp"

namespace game {

void computer_move() {
  console::play_tone(900, 1);
  console::move_cursor(23, 12);
  console::print_text("Computer: ");
  choose_take();
  console::set_text_colour(4);
  console::print_number(state.take);
  console::set_text_colour(3);
  remove_sticks();
  if (state.sticks_left != 1) pause_steps(600);
  print_blanks(23, 12, 18);
}

void choose_take() {
  // Whoever must move with a remainder of 1 modulo max_take + 1 loses.
  state.take = console::remainder_toward_zero(state.sticks_left - 1, state.max_take + 1);
  // With 23 sticks and at most 3 to take, 22 modulo 4 is 2, which leaves 21, again 1 modulo 4. A
  // result of 0 means no such move exists.
  if (state.take == 0) random_take();
}

void random_take() {
  // Coming from choose_take there are at least max_take + 2 sticks, so a take up to max_take
  // leaves one.
  do {
    const float u = console::random_unit();
    // With max_take 3, u = 0.5 gives 2.5, floored to 2.
    state.take = console::floor_value(state.max_take * u + 1);
  } while (!(state.sticks_left - state.take > 0));
}

}  // namespace game
