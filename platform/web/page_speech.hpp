#pragma once
// The game's sentences to the page's live regions (web_speech.js).
#include "platform/speech/speech_sink.hpp"
#include "platform/web/web_page.hpp"

namespace platform {

class PageSpeech final : public SpeechSink {
 public:
  void say(std::string_view sentence, bool urgent) override {
    web_say(sentence.data(), static_cast<int>(sentence.size()), urgent ? 1 : 0);
  }
};

}  // namespace platform
