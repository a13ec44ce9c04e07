#pragma once
// The prompt the game waits at, named as a plain fact beside its state, for
// code outside game/ that must know it: whose seat plays it in a network
// game, which keys a touch screen offers, what a screen reader says. Nothing
// outside game/ reads prompt texts from the screen.
#include <cstdint>

namespace game {

enum class Prompt : std::uint8_t {
  none,          // between prompts: drawing, animating, pausing
  intro,         // the intro's question: against the computer (J/N)
  menu,          // Normal, own game or quit (N/E/Q)
  preset_box,    // Space shows the next normal game, Enter takes it
  own_max_take,  // the own game's most sticks a move may take (3..8)
  own_tens,      // the own game's number of sticks (23..60), its first digit
  own_units,     // its second digit
  who_begins,    // against the computer: who begins (I/D)
  move,          // a player's move; the label stays until the move is done
};

struct NamedPrompt {
  Prompt prompt = Prompt::none;
  int player = 0;             // 1 or 2 at a move prompt, else 0
  std::uint32_t serial = 0;   // counts the prompts named, so that a prompt asked again is seen
  std::uint32_t refused = 0;  // keys the prompt refused since it was named
};

const NamedPrompt& current_prompt();
// The game's own calls, as each prompt appears and is wiped.
void name_prompt(Prompt prompt, int player = 0);
void leave_prompt();
// A key the prompt does not take, which it waits past.
void refuse_key();

}  // namespace game
