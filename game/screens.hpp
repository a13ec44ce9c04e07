#pragma once
// The intro and rules screen, and the fixed parts of the game screen.
namespace game {

void show_intro();
void setup_screen();

}  // namespace game
