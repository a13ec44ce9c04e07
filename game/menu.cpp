/*
 * Asks for the next round's game and leaves sticks_left, max_take and the sign of turn in the
 * global state for trim_board and play_round. A question is printed, named as a prompt, answered
 * by polled keys, and finally wiped with blanks.
 */
#include "game/menu.hpp"

#include <string_view>

#include "console/cp437.hpp"
#include "console/input.hpp"
#include "console/screen.hpp"
#include "console/text.hpp"
#include "console/tone.hpp"
#include "game/board.hpp"
#include "game/flow.hpp"
#include "game/prompt.hpp"
#include "game/prompts.hpp"

namespace game {
namespace {

using console::compare_text;
using namespace console::literals;

}  // namespace

void setup_menu() {
  console::move_cursor(23, 6);
  console::print_text("<N>ormal - <E>igenes Spiel - <Q>uit");
  name_prompt(Prompt::menu);
  read_letter("NEQ");
  print_blanks(23, 6, 35);
  leave_prompt();
  // quit_game does not return, so past here the letter is N or E.
  if (state.key_text == "Q") quit_game();
  if (state.key_text == "N") {
    choose_normal_game();
  } else {
    choose_own_game();
  }
  if (state.vs_computer == 0) {
    // Together with the flips in show_round_result and play_round this lets the loser of the last
    // round begin. In the first round turn goes 1, -1, 1, so player 1 begins.
    state.turn = -state.turn;
    return;
  }
  console::move_cursor(23, 5);
  console::print_text("Wer soll beginnen (I/D)");
  name_prompt(Prompt::who_begins);
  read_letter("ID");
  print_blanks(23, 5, 23);
  leave_prompt();
  // play_round flips the sign before the first move, so 1 here makes the computer begin and -1 the
  // person.
  state.turn = state.key_text == "D" ? 1 : -1;
}

void choose_normal_game() {
  // Zero is no preset: show_next_preset counts up first and so starts at 1.
  state.preset_index = 0;
  console::set_text_colour(2);
  console::move_cursor(22, 5);
  console::print_text("┌──────────────┐"_cp437);
  console::move_cursor(23, 5);
  console::print_text("│              │ "_cp437);
  console::print_text(console::char_text(25));
  console::print_text("=Space");
  console::move_cursor(24, 5);
  console::print_text("└──────────────┘"_cp437);
  console::set_text_colour(3);
  show_next_preset();
  do {
    name_prompt(Prompt::preset_box);
    read_key_code();
    if (state.key_code == 32) show_next_preset();
  } while (state.key_code != 13);
  print_blanks(22, 5, 16);
  // This row also holds the key hint right of the box, hence more than 16 blanks.
  print_blanks(23, 5, 31);
  print_blanks(24, 5, 16);
  leave_prompt();
  const Preset& chosen = presets[static_cast<std::size_t>(state.preset_index)];
  state.sticks_left = chosen.stick_count;
  state.max_take = chosen.max_take;
}

void show_next_preset() {
  state.preset_index += 1;
  // Wraps from 6 to 1, so the unused entry 0 is not reached.
  if (state.preset_index > 6) state.preset_index = 1;
  const Preset& shown = presets[static_cast<std::size_t>(state.preset_index)];
  console::move_cursor(23, 6);
  console::print_text(" ");
  console::print_number(shown.max_take);
  console::print_text(" aus ");
  console::print_number(shown.stick_count);
  console::print_text(" ");
}

void read_key_code() {
  while (console::key_waiting() == 0) console::check_key_trap();
  state.box_key_text = console::read_key();
  state.key_code = static_cast<float>(console::char_code(state.box_key_text));
  // A first character of code 0 means the key came as two characters, and the second supplies the
  // code.
  if (state.key_code == 0) {
    state.key_code = static_cast<float>(console::char_code(console::text_from(state.box_key_text, 2)));
  }
}

void choose_own_game() {
  console::move_cursor(23, 4);
  console::print_text("Wegnehmen (3..8)  ");
  name_prompt(Prompt::own_max_take);
  // Compared as text, strictly between "2" and "9": the digit keys 3 to 8.
  read_key_until([](const console::Text& k) { return compare_text(k, "2") > 0 && compare_text(k, "9") < 0; });
  state.max_take = console::number_value(state.key_text);
  console::set_text_colour(4);
  console::print_text(state.key_text);
  console::set_text_colour(3);
  console::print_text("  aus (23..60) ");
  do {
    console::play_tone(450, 0.25F);
    // Column 38 follows from what stands before it: start column 4, 18 characters, one digit, 15
    // characters.
    print_blanks(23, 38, 2);
    name_prompt(Prompt::own_tens);
    read_key_until([](const console::Text& k) { return compare_text(k, "7") < 0 && compare_text(k, "1") > 0; });
    console::set_text_colour(4);
    console::move_cursor(23, 38);
    console::print_text(state.key_text);
    state.count_text = state.key_text;
    name_prompt(Prompt::own_units);
    read_key_until([](const console::Text& k) { return compare_text(k, "9") <= 0 && compare_text(k, "0") >= 0; });
    state.count_text = console::join_text(state.count_text, state.key_text);
    console::move_cursor(23, 39);
    console::print_text(state.key_text);
    console::set_text_colour(3);
    // Digits 2 and 1 join to 21, which the loop refuses; both digits are then asked for again
    // after a tone.
    state.sticks_left = console::number_value(state.count_text);
  } while (!(state.sticks_left > 22 && state.sticks_left < 61));
  print_blanks(23, 4, 41);
  leave_prompt();
}

}  // namespace game
