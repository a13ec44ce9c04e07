#pragma once
// The set-up menu before every round: a normal game from the preset box, an
// own game typed in, or the end; against the computer also who begins.
namespace game {

void setup_menu();
void choose_normal_game();
void show_next_preset();
void read_key_code();
void choose_own_game();

}  // namespace game
