#pragma once
// The narration of the running game: after each change of the picture and
// before each wait for a key, the sentences due (spoken_text.hpp) go to a sink.
#include "app/spoken_text.hpp"
#include "platform/speech/speech_sink.hpp"

namespace app {

// The game as spoken_text reads it, from its state and the prompt it names.
GameView view_of_game();

// Tells the game to `sink` from its next step on, from the start; null tells no one.
void tell_game_to(platform::SpeechSink* sink);

}  // namespace app
