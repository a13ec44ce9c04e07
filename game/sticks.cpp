/*
 * Puts sticks on and takes them off with the same XOR call, so a slot toggled once too often shows
 * the opposite of what sticks_left says.
 */
#include "game/sticks.hpp"

#include "console/input.hpp"
#include "console/screen.hpp"
#include "console/tone.hpp"
#include "game/board.hpp"
#include "game/flow.hpp"

namespace game {
namespace {

void click() {
  console::play_tone(100, 0.25F);
}

void toggle_stick(int slot) {
  const StickSlot& place = stick_slots[static_cast<std::size_t>(slot)];
  console::put_block_xor(place.x, place.y, stick_sprite);
}

}  // namespace

void fill_board() {
  // Erased first, or the loop would XOR slot 1 away. In the first round sticks_left is 0 and the
  // board empty.
  if (state.sticks_left == 1) toggle_stick(1);  // the last round's leftover
  for (int i = 1; i <= 60; ++i) {
    console::check_key_trap();
    click();
    toggle_stick(i);
  }
}

void trim_board() {
  const int lowest = static_cast<int>(state.sticks_left) + 1;
  // With 23 sticks to play, slots 60 down to 24 go.
  for (int i = 60; i >= lowest; --i) {
    console::check_key_trap();
    click();
    toggle_stick(i);
  }
}

void remove_sticks() {
  const int count = static_cast<int>(state.take);
  for (int k = 1; k <= count; ++k) {
    click();
    // The highest slot goes first: taking 3 from 23 clears 23, 22 and 21.
    toggle_stick(static_cast<int>(state.sticks_left));
    state.sticks_left -= 1;
    pause_steps(200);
  }
}

}  // namespace game
