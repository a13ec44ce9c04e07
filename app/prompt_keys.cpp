/*
 * Maps the prompt the game waits at to a bit mask of the keys it takes, with 0 for none.
 */
#include "app/prompt_keys.hpp"

namespace app {
namespace {

// Both ends are included: digits(3, 8) sets bits 11 to 16.
constexpr std::uint32_t digits(int first, int last) {
  std::uint32_t keys = 0;
  for (int d = first; d <= last; ++d) keys |= digit_key(d);
  return keys;
}

}  // namespace

std::uint32_t prompt_keys(const game::NamedPrompt& prompt, const game::GameState& state) {
  using game::Prompt;
  switch (prompt.prompt) {
    case Prompt::none: return 0;
    case Prompt::intro: return kKeyJ | kKeyN;
    case Prompt::menu: return kKeyN | kKeyE | kKeyQ;
    case Prompt::preset_box: return kKeySpace | kKeyEnter;
    case Prompt::own_max_take: return digits(3, 8);
    case Prompt::own_tens: return digits(2, 6);
    case Prompt::own_units: return digits(0, 9);
    case Prompt::who_begins: return kKeyI | kKeyD;
    case Prompt::move: {
      // A move takes 1 to the most allowed, and leaves at least one stick.
      int most = static_cast<int>(state.max_take);
      // With 4 sticks left and max_take 5 the most is 3; with 1 stick left it is 0 and no key
      // counts. The cap of 9 keeps a move to one digit.
      if (static_cast<int>(state.sticks_left) - 1 < most) most = static_cast<int>(state.sticks_left) - 1;
      return most < 1 ? 0 : digits(1, most > 9 ? 9 : most);
    }
  }
  return 0;
}

}  // namespace app
