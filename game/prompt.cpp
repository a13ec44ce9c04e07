/*
 * Keeps the one record of the current prompt; naming raises the serial and clears the refusals,
 * while leaving touches neither.
 */
#include "game/prompt.hpp"

namespace game {
namespace {
NamedPrompt named;
}  // namespace

const NamedPrompt& current_prompt() {
  return named;
}

void name_prompt(Prompt prompt, int player) {
  named.prompt = prompt;
  named.player = player;
  ++named.serial;
  named.refused = 0;
}

void refuse_key() {
  ++named.refused;
}

void leave_prompt() {
  named.prompt = Prompt::none;
  named.player = 0;
}

}  // namespace game
