#pragma once
// The keys the prompt the game waits at takes, for the page's on-screen keys:
// those stand out, the others are dimmed. Read from the prompt the game names
// and its state, never from the screen; a refused key still goes to the game.
#include <cstdint>

#include "game/flow.hpp"
#include "game/prompt.hpp"

namespace app {

// One bit per key: the letters J N E Q I D, Space and Enter, then the digit d at bit 8 + d.
enum PromptKey : std::uint32_t {
  kKeyJ = 1u << 0,
  kKeyN = 1u << 1,
  kKeyE = 1u << 2,
  kKeyQ = 1u << 3,
  kKeyI = 1u << 4,
  kKeyD = 1u << 5,
  kKeySpace = 1u << 6,
  kKeyEnter = 1u << 7,
};
constexpr std::uint32_t digit_key(int digit) { return 1u << (8 + digit); }

std::uint32_t prompt_keys(const game::NamedPrompt& prompt, const game::GameState& state);

}  // namespace app
