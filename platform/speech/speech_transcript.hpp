#pragma once
// What was said, as text: a sentence a line, "!" before those said at once.
// For the replay tool and the tests; it takes heap for every sentence.
#include <string>
#include <string_view>

#include "platform/speech/speech_sink.hpp"

namespace platform {

class SpeechTranscript final : public SpeechSink {
 public:
  void say(std::string_view sentence, bool urgent) override {
    if (urgent) text_ += '!';
    text_.append(sentence).append("\n");
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace platform
