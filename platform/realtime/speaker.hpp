#pragma once
// The PC speaker on SDL's audio: the audio callback renders the console's
// tone player, and so is the clock that times the tones. While nothing
// sounds the callback is held still, so that a waiting game costs nothing;
// the next tone lets it run again at once.
#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "console/tone.hpp"

namespace platform {

class Speaker {
 public:
  // Opens the default audio device; on failure `error()` says why and the
  // caller lets a clock drive the tones instead. `volume` 50 is the square
  // wave's usual level, 100 twice that.
  explicit Speaker(int volume = 50);
  ~Speaker();
  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;

  bool open() const { return device_ != 0; }
  const std::string& error() const { return error_; }
  int sample_rate() const { return rate_; }

  // A tone was queued after silence: the callback runs again. Any thread but
  // the audio callback's.
  void resume();
  // The tone player is at fine tick `tick` already (a clock drove it until
  // now): the callback's samples take up from there.
  void start_at(std::int64_t tick);

 private:
  static void SDLCALL fill(void* self, Uint8* stream, int bytes);
  void hold_while_silent();

  SDL_AudioDeviceID device_ = 0;
  int rate_ = 0;
  std::unique_ptr<console::SquareWave> wave_;
  std::string error_;

  // The holder thread takes the device's lock, which stops its callback,
  // after a callback that rendered only silence, and lets go on resume().
  std::thread holder_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool silent_ = false;   // the last callback rendered silence and the player is idle
  bool resumed_ = false;  // a tone came since the holder last looked
  bool stopping_ = false;
  std::atomic<std::int64_t> start_tick_{-1};  // for the callback to take up, or -1
};

}  // namespace platform
