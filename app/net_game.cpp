/*
 * Answers two questions for a network session: which seat the current prompt belongs to, and what
 * 64-bit hash stands for the game at this moment. The hash takes in values in a fixed order, so
 * machines can compare theirs only if they all feed it alike.
 */
#include "app/net_game.hpp"

#include <memory>

#include "console/input.hpp"
#include "console/screen.hpp"
#include "game/flow.hpp"
#include "game/prompt.hpp"

namespace app {
namespace {

// A copy of the screen, taken again only when the picture changed.
const console::ScreenPicture& screen() {
  // Both statics last between calls. The counter starts at the largest value, so the first call
  // finds a difference and copies the screen.
  static const auto picture = std::make_unique<console::ScreenPicture>();
  static std::uint64_t copied = ~std::uint64_t{0};
  if (console::screen_generation() != copied) {
    console::copy_screen(*picture);
    copied = console::screen_generation();
  }
  return *picture;
}

struct Fnv {
  std::uint64_t value = 14695981039346656037ull;
  void add(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    // FNV-1a: xor, then multiply, wrapping modulo 2^64. Order counts, so swapped bytes normally
    // give another hash.
    for (std::size_t i = 0; i < size; ++i) value = (value ^ bytes[i]) * 1099511628211ull;
  }
  template <typename T>
  void add(const T& value_of) {
    add(&value_of, sizeof value_of);
  }
};

}  // namespace

int prompt_seat() {
  const game::NamedPrompt& named = game::current_prompt();
  return named.prompt == game::Prompt::move && named.player == 2 ? 2 : 1;
}

std::uint64_t state_hash() {
  const console::ScreenPicture& picture = screen();
  const game::GameState& s = game::state;
  Fnv hash;
  for (const float field : {s.turn, s.sticks_left, s.max_take, s.vs_computer, s.take, s.score_p1, s.score_p2,
                            s.preset_index, s.key_code}) {
    hash.add(field);
  }
  hash.add(console::read_keyboard_flags());
  hash.add(picture.mode);
  hash.add(picture.cursor_row);
  hash.add(picture.cursor_column);
  hash.add(picture.text_colour);
  // Fields are added one by one because padding bytes inside a struct could differ between equal
  // cells.
  for (const console::Cell& cell : picture.cells) {
    hash.add(cell.character);
    hash.add(cell.colour);
    hash.add(cell.graphics);
  }
  hash.add(picture.pixels.data(), picture.pixels.size());
  return hash.value;
}

}  // namespace app
