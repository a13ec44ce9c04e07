#pragma once
// The PC speaker on SDL's audio: the audio callback renders the console's
// tone player, and so is the clock that times the tones.
#include <SDL.h>

#include <memory>
#include <string>

#include "console/tone.hpp"

namespace platform {

class Speaker {
 public:
  // Opens the default audio device; on failure `error()` says why and the
  // caller lets a clock drive the tones instead.
  Speaker();
  ~Speaker();
  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;

  bool open() const { return device_ != 0; }
  const std::string& error() const { return error_; }
  int sample_rate() const { return rate_; }

 private:
  static void SDLCALL fill(void* self, Uint8* stream, int bytes);

  SDL_AudioDeviceID device_ = 0;
  int rate_ = 0;
  std::unique_ptr<console::SquareWave> wave_;
  std::string error_;
};

}  // namespace platform
