#pragma once
// What a network game needs to know of the game, decided here beside the
// entry points so that neither game/ nor the devices learn of seats: whose
// prompt the game polls at, and a hash of everything the players see.
#include <cstdint>

namespace app {

// Seat 2 owns Spieler 2's move prompt; seat 1 every other prompt.
int prompt_seat();
// The game's state, the picture, the text and the keyboard flags.
std::uint64_t state_hash();

}  // namespace app
