#pragma once
// The board's 60 places, the six normal games and the picture of one stick.
#include <array>
#include <cstdint>

namespace game {

struct StickSlot {
  float x = 0;  // left edge of the stick picture
  float y = 0;  // top edge
};

struct Preset {
  float max_take = 0;
  float stick_count = 0;
};

// Indexed from 1; entry 0 is never used.
extern std::array<StickSlot, 61> stick_slots;
extern std::array<Preset, 7> presets;
// Room for 289 16-bit words; the 12 x 71 stick takes 572 bytes of it.
extern std::array<std::uint8_t, 578> stick_sprite;

void load_board_tables();
void build_stick_sprite();

}  // namespace game
