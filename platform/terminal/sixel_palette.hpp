#pragma once
// The colour registers of a smoothly enlarged sixel picture: the console's
// sixteen colours first, exactly, then the blends of its edges, the most
// common first. A blend for which no register is left takes the nearest.
#include <cstdint>
#include <span>
#include <vector>

#include "console/palette.hpp"
#include "platform/realtime/picture_enlargement.hpp"

namespace platform {

struct SixelColours {
  std::vector<console::Rgb> registers;
  std::vector<std::uint8_t> indices;  // each pixel's register
  // The picture's colours, counted in a table of open addressing (kept, so
  // that a frame allocates nothing): a smooth picture has some hundreds.
  struct Entry {
    PackedRgb colour = 0;
    std::uint32_t count = 0;  // 0: a free slot
    int reg = -1;             // its register, once given
  };
  std::vector<Entry> table;
  std::vector<std::size_t> used;  // the slots taken, in the order first seen
};

// Fills `colours` for `picture` with at most `registers` registers (17..256),
// and leaves each pixel of `picture` as its register shows it: a pixel shown
// in the nearest colour must count as changed once a later picture can show
// it truly, though the colour wanted there stays the same.
void assign_registers(std::span<PackedRgb> picture, int registers, SixelColours& colours);

inline PackedRgb packed(console::Rgb c) { return PackedRgb{c.r} << 16 | PackedRgb{c.g} << 8 | c.b; }

}  // namespace platform
