#pragma once
// Where the game's sentences go: a speech synthesizer, a page's live region,
// a test's list.
#include <string_view>

namespace platform {

class SpeechSink {
 public:
  virtual ~SpeechSink() = default;
  // On the game's thread, which neither waits nor allocates for it; `urgent`
  // sentences are said at once, the others after what is being said.
  virtual void say(std::string_view sentence, bool urgent) = 0;
};

}  // namespace platform
