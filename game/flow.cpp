/*
 * Starts the program and loops through rounds until quit_game ends it. The sign of state.turn
 * links the steps: set-up prepares it, play_round flips it, and the result screen reads the winner
 * from it.
 */
#include "game/flow.hpp"

#include "console/input.hpp"
#include "console/program.hpp"
#include "console/screen.hpp"
#include "game/board.hpp"
#include "game/menu.hpp"
#include "game/moves.hpp"
#include "game/prompt.hpp"
#include "game/result.hpp"
#include "game/screens.hpp"
#include "game/sticks.hpp"
#include "game/strategy.hpp"

namespace game {

GameState state;

namespace {
constexpr int kQuitKey = 1;  // F1
}  // namespace

void run_game() {
  leave_prompt();
  console::hide_key_line();
  console::set_key_trap(kQuitKey, quit_game);
  console::write_keyboard_flags(console::read_keyboard_flags() | console::kNumLockBit);
  // The intro comes first because setup_screen labels the second score by its answer.
  show_intro();
  load_board_tables();
  setup_screen();
  state.turn = 1;
  console::enable_key_trap(kQuitKey);
  for (;;) {
    fill_board();
    console::check_key_trap();
    setup_menu();
    trim_board();
    console::check_key_trap();
    play_round();
    show_round_result();
    console::check_key_trap();
  }
}

void play_round() {
  do {
    // Flipped before the move, so set-up stores the opposite of who begins. After the loop it
    // still names whoever left the last stick, the winner.
    state.turn = -state.turn;
    console::check_key_trap();
    if (state.turn == 1) {
      human_move(1);
    } else if (state.vs_computer != 0) {
      computer_move();
    } else {
      human_move(2);
    }
    console::check_key_trap();
  } while (state.sticks_left != 1);
}

void quit_game() {
  console::set_screen_mode(console::kTextMode);
  console::write_keyboard_flags(console::read_keyboard_flags() & 223);
  console::end_program();
}

void pause_steps(int steps) {
  console::idle_steps(steps);
}

}  // namespace game
