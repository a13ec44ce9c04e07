// What the page's on-screen keys show of the prompt the game waits at: the
// keys it takes and whose seat plays it, read beside the entry point so that
// the device stays ignorant of the game.
#include <emscripten.h>

#include "app/net_game.hpp"
#include "app/prompt_keys.hpp"
#include "game/flow.hpp"
#include "game/prompt.hpp"

extern "C" {

// The keys the prompt takes (app/prompt_keys.hpp).
EMSCRIPTEN_KEEPALIVE int web_prompt_keys() {
  return static_cast<int>(app::prompt_keys(game::current_prompt(), game::state));
}

// The prompt (game::Prompt's value) in bits 0..3, the seat that plays it in bits 4..7.
EMSCRIPTEN_KEEPALIVE int web_prompt() {
  return static_cast<int>(game::current_prompt().prompt) | app::prompt_seat() << 4;
}

}  // extern "C"
