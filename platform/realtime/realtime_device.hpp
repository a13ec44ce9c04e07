#pragma once
// The part of a real-time device that the SDL window and the terminal share:
// the console clock is the steady clock, and the game's thread sleeps on a
// condition variable that a key press, a tone start or a quit request wakes.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "console/device.hpp"
#include "console/tone.hpp"

namespace platform {

class RealtimeDevice : public console::Device, private console::ToneListener {
 public:
  static constexpr console::Nanos kLongestKeyboardWait = 20 * console::kMillisecond;

  RealtimeDevice();
  ~RealtimeDevice() override;
  RealtimeDevice(const RealtimeDevice&) = delete;
  RealtimeDevice& operator=(const RealtimeDevice&) = delete;

  console::Nanos now() override;
  void wait_until(console::Nanos deadline) override;
  // A key press or an end request wakes the game at once, so an empty poll
  // may block far longer than the millisecond it asks for; that keeps a
  // waiting prompt's wake-ups, and so its CPU, low.
  void keyboard_idle(console::Nanos deadline) override;
  void wake() override;
  void sync_tones() override;
  // Idle steps sleep in batches of about 2 ms rather than every 0.5 ms.
  console::Nanos idle_step_slack() const override { return 2 * console::kMillisecond; }

  // When an audio callback renders the tone player, it is also its clock,
  // and each tone it starts wakes a game waiting for room in the queue.
  void set_tones_follow_audio(bool follow);
  bool tone_ticks_follow_clock() const override { return !tones_follow_audio_; }

 private:
  void tone_started(const console::ToneEvent&) override { wake(); }

  std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool wake_pending_ = false;
  bool tones_follow_audio_ = false;
};

}  // namespace platform
