#include "platform/realtime/speaker.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <span>

#include "console/clock.hpp"
#include "platform/realtime/sdl_library.hpp"

namespace platform {
namespace {

extern "C" void ignore_alsa_error(const char*, int, const char*, int, const char*, ...) {}

// Without a sound card ALSA prints a dozen lines of its own on standard error
// (and so on the terminal device's screen) before SDL reports the failure to
// us, which says it once. The library stays loaded, so that SDL, linked to
// it or loading it later, shares the handler.
void quiet_alsa() {
  using ErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
  void* alsa = dlopen("libasound.so.2", RTLD_LAZY);
  if (alsa == nullptr) return;  // no ALSA, no lines of its own
  if (auto* set_handler = reinterpret_cast<int (*)(ErrorHandler)>(dlsym(alsa, "snd_lib_error_set_handler"))) {
    set_handler(ignore_alsa_error);
  }
}

}  // namespace

Speaker::Speaker(int volume) {
  if (load_sdl(error_) == nullptr) return;
  quiet_alsa();
  if (sdl().InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error_ = sdl().GetError();
    return;
  }
  SDL_AudioSpec want{};
  want.freq = 48000;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 256;  // about 5 ms: a tone sounds a few milliseconds after it is queued
  want.callback = &Speaker::fill;
  want.userdata = this;
  SDL_AudioSpec got{};
  device_ = sdl().OpenAudioDevice(nullptr, 0, &want, &got, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device_ == 0) {
    error_ = sdl().GetError();
    sdl().QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  rate_ = got.freq;
  constexpr int kUsualAmplitude = 3000;
  wave_ = std::make_unique<console::SquareWave>(rate_, static_cast<std::int16_t>(kUsualAmplitude * volume / 50));
  holder_ = std::thread([this] { hold_while_silent(); });
  sdl().PauseAudioDevice(device_, 0);
}

Speaker::~Speaker() {
  if (device_ == 0) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  holder_.join();
  sdl().CloseAudioDevice(device_);
  sdl().QuitSubSystem(SDL_INIT_AUDIO);
}

void Speaker::resume() {
  {
    std::lock_guard lock(mutex_);
    resumed_ = true;
  }
  changed_.notify_all();
}

void Speaker::start_at(std::int64_t tick) {
  start_tick_ = tick;
}

void Speaker::fill(void* self, Uint8* stream, int bytes) {
  auto* speaker = static_cast<Speaker*>(self);
  if (const std::int64_t tick = speaker->start_tick_.exchange(-1); tick >= 0) {
    speaker->wave_->skip_to(tick * 2048 * speaker->rate_ / console::kTimerHz);
  }
  const std::span samples(reinterpret_cast<std::int16_t*>(stream), static_cast<std::size_t>(bytes) / 2);
  console::tone_player().render(*speaker->wave_, samples);
  // A whole buffer of silence keeps tones before and after a hold apart.
  if (std::all_of(samples.begin(), samples.end(), [](std::int16_t s) { return s == 0; }) &&
      console::tone_player().idle()) {
    {
      std::lock_guard lock(speaker->mutex_);
      speaker->silent_ = true;
    }
    speaker->changed_.notify_all();
  }
}

void Speaker::hold_while_silent() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return silent_ || stopping_; });
    if (stopping_) return;
    silent_ = false;
    resumed_ = false;  // before looking at the player: a tone queued after this says so again
    lock.unlock();
    sdl().LockAudioDevice(device_);  // waits for a running callback, holds back the next
    const bool idle = console::tone_player().idle();
    lock.lock();
    if (idle) changed_.wait(lock, [this] { return resumed_ || stopping_; });
    lock.unlock();
    sdl().UnlockAudioDevice(device_);
    lock.lock();
  }
}

}  // namespace platform
