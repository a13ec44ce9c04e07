/*
 * Builds the position and preset tables, and makes the stick picture by drawing one match and
 * reading it back off the screen. Both must be done before sticks are drawn.
 */
#include "game/board.hpp"

#include "console/screen.hpp"

namespace game {

std::array<StickSlot, 61> stick_slots{};
std::array<Preset, 7> presets{};
std::array<std::uint8_t, 578> stick_sprite{};

namespace {

// The board table as the game reads it: x and y of slots 1..60, then
// max_take and stick_count of presets 1..6.
constexpr std::array<float, 132> kBoardData = [] {
  std::array<float, 132> data{};
  std::size_t n = 0;
  for (int slot = 1; slot <= 60; ++slot) {
    // Six groups of five to a row: slot 37 is place 6, so x = 40 + 16 + 96 = 152, and y = 190.
    const int place = (slot - 1) % 30;
    data[n++] = static_cast<float>(40 + 16 * (place % 5) + 96 * (place / 5));
    data[n++] = slot <= 30 ? 104.0F : 190.0F;
  }
  for (int p = 1; p <= 6; ++p) {
    data[n++] = static_cast<float>(p + 2);
    data[n++] = static_cast<float>(16 + 7 * p);
  }
  return data;
}();

}  // namespace

// The running index must follow the order in which kBoardData was filled.
void load_board_tables() {
  std::size_t next = 0;
  for (std::size_t slot = 1; slot <= 60; ++slot) {
    stick_slots[slot].x = kBoardData[next++];
    stick_slots[slot].y = kBoardData[next++];
  }
  for (std::size_t p = 1; p <= 6; ++p) {
    presets[p].max_take = kBoardData[next++];
    presets[p].stick_count = kBoardData[next++];
  }
}

void build_stick_sprite() {
  console::fill_box(52, 11, 59, 70, 6);  // shaft
  console::fill_box(50, 1, 61, 10, 4);   // head
  for (const auto& [x, y] : {std::pair{50, 1}, {61, 1}, {51, 1}, {60, 1}, {50, 2}, {61, 2}, {50, 10}, {61, 10}}) {
    console::plot_point(static_cast<float>(x), static_cast<float>(y), 0);  // the head's cut corners
  }
  console::capture_block(50, 0, 61, 70, stick_sprite);
  // XOR with its own picture wipes the drawing from the screen.
  console::put_block_xor(50, 0, stick_sprite);
}

}  // namespace game
