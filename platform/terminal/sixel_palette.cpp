/*
 * Reduces a picture to a limited set of colour registers. assign_registers() counts the colours in
 * a hash table, gives the console's palette the first registers and the most frequent other
 * colours the rest, then writes each pixel's register index and the colour that register shows.
 * The counts start afresh for each picture.
 */
#include "platform/terminal/sixel_palette.hpp"

#include <algorithm>

namespace platform {
namespace {

long distance(console::Rgb a, PackedRgb b) {
  const long dr = a.r - static_cast<long>(b >> 16 & 0xFF);
  const long dg = a.g - static_cast<long>(b >> 8 & 0xFF);
  const long db = a.b - static_cast<long>(b & 0xFF);
  return dr * dr + dg * dg + db * db;
}

}  // namespace

void assign_registers(std::span<PackedRgb> picture, int registers, SixelColours& colours) {
  constexpr std::size_t kSlots = 1 << 14;  // a quarter full at most: colours past that take the nearest register
  colours.table.assign(kSlots, SixelColours::Entry{});
  colours.used.clear();
  const auto slot_of = [&colours](PackedRgb c) -> SixelColours::Entry* {
    // Bits 18 to 31 of the product pick one of 16384 slots; a collision moves on to the next,
    // wrapping at the end. Three quarters of the slots stay free, so the search ends.
    for (std::size_t i = (c * 2654435761U) >> 18 & (kSlots - 1);; i = (i + 1) & (kSlots - 1)) {
      SixelColours::Entry& e = colours.table[i];
      if (e.count == 0 || e.colour == c) {
        // A new entry still looks free until the caller raises `count` above 0, which must happen
        // before the next lookup.
        if (e.count == 0) {
          if (colours.used.size() >= kSlots / 4) return nullptr;
          colours.used.push_back(i);
          e.colour = c;
        }
        return &e;
      }
    }
  };
  for (const PackedRgb c : picture) {
    if (SixelColours::Entry* e = slot_of(c)) ++e->count;
  }
  // The console's own colours have their registers; the most common blends take the rest.
  colours.registers.assign(console::kPalette.begin(), console::kPalette.end());
  for (std::size_t r = 0; r < console::kPalette.size(); ++r) {
    if (SixelColours::Entry* e = slot_of(packed(console::kPalette[r])); e != nullptr && e->reg < 0) {
      e->reg = static_cast<int>(r);
      // A palette colour absent from the picture needs a count too, or its slot would be taken for
      // free.
      e->count = std::max<std::uint32_t>(e->count, 1);
    }
  }
  // Stable, so that colours of equal count keep the order first seen.
  std::stable_sort(colours.used.begin(), colours.used.end(), [&colours](std::size_t a, std::size_t b) {
    return colours.table[a].count > colours.table[b].count;
  });
  for (const std::size_t i : colours.used) {
    if (static_cast<int>(colours.registers.size()) >= registers) break;
    SixelColours::Entry& e = colours.table[i];
    if (e.reg >= 0) continue;
    e.reg = static_cast<int>(colours.registers.size());
    colours.registers.push_back(
        {static_cast<std::uint8_t>(e.colour >> 16), static_cast<std::uint8_t>(e.colour >> 8),
         static_cast<std::uint8_t>(e.colour)});
  }
  const auto nearest = [&colours](PackedRgb c) {
    std::size_t best = 0;
    for (std::size_t r = 1; r < colours.registers.size(); ++r) {
      if (distance(colours.registers[r], c) < distance(colours.registers[best], c)) best = r;
    }
    return static_cast<int>(best);
  };
  colours.indices.resize(picture.size());
  for (std::size_t p = 0; p < picture.size(); ++p) {
    SixelColours::Entry* e = slot_of(picture[p]);
    if (e != nullptr && e->reg < 0) e->reg = nearest(picture[p]);  // no register left: the nearest, found once
    // Without an entry (the table was full when this colour came) the nearest register is sought
    // again at each such pixel.
    colours.indices[p] = static_cast<std::uint8_t>(e != nullptr ? e->reg : nearest(picture[p]));
    picture[p] = packed(colours.registers[colours.indices[p]]);
  }
}

}  // namespace platform
