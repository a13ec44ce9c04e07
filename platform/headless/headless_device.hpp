#pragma once
// The headless device: virtual time, scripted key presses, a log of every
// tone. Deterministic, and as fast as the machine allows, since time jumps
// ahead whenever the game waits. Everything runs on the caller's thread.
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "console/device.hpp"
#include "console/tone.hpp"
#include "platform/headless/frame_recorder.hpp"
#include "platform/headless/script.hpp"

namespace platform {

class HeadlessDevice final : public console::Device, public console::ToneListener {
 public:
  // Thrown out of the game's thread when the run is over.
  struct ScriptDone {};        // the script is used up and the game polls an empty keyboard
  struct TimeLimitReached {};  // virtual time passed the limit

  using ShotHandler = std::function<void(const std::string& file)>;

  explicit HeadlessDevice(std::vector<ScriptEvent> script, console::Nanos time_limit = 600'000 * console::kMillisecond);
  ~HeadlessDevice() override;
  HeadlessDevice(const HeadlessDevice&) = delete;
  HeadlessDevice& operator=(const HeadlessDevice&) = delete;

  // Starts the console on this device and listens to its tones.
  void attach(std::uint8_t keyboard_flags = 0);
  void set_shot_handler(ShotHandler handler) { shot_handler_ = std::move(handler); }
  // Whether a used-up script ends the run (the default) or polls just let time pass.
  void set_stop_when_used_up(bool stop) { stop_when_used_up_ = stop; }
  // Called first at each empty keyboard poll; when it returns true it has
  // handled the poll (a network game gives the console its stream's keys there).
  void set_idle_hook(std::function<bool(console::Nanos deadline)> hook) { idle_hook_ = std::move(hook); }
  // Writes the shots still waiting; the run's end does this.
  void flush_shots();
  // Keeps the pictures as they change, with their times, for an animation.
  void set_frame_recorder(FrameRecorder* recorder) { frame_recorder_ = recorder; }

  console::Nanos now() override { return now_; }
  void wait_until(console::Nanos deadline) override;
  void keyboard_idle(console::Nanos deadline) override;
  void sync_tones() override;
  console::Nanos quiet_until() const override;
  void screen_changed() override;
  void tone_started(const console::ToneEvent& event) override;

  // The tones that started, all of them, or with a tone listener those not yet handed to it.
  const std::vector<console::ToneEvent>& tones() const { return tones_; }
  // Hands the tones to `listener` as they start, at each sync, instead of keeping them.
  void set_tone_listener(std::function<void(std::span<const console::ToneEvent>)> listener) {
    tone_listener_ = std::move(listener);
  }
  bool script_used_up() const { return next_key_ == script_.size(); }

 private:
  void find_next_key();
  void advance(console::Nanos t);
  void press_next();

  std::vector<ScriptEvent> script_;
  std::size_t position_ = 0;
  std::size_t next_key_ = 0;  // the first key at or after `position_`
  console::Nanos now_ = 0;
  console::Nanos last_press_ = 0;
  console::Nanos time_limit_;
  console::Nanos next_fine_tick_at_ = 0;  // the tone player is up to date before this
  std::vector<console::ToneEvent> tones_;
  ShotHandler shot_handler_;
  std::function<bool(console::Nanos)> idle_hook_;
  std::function<void(std::span<const console::ToneEvent>)> tone_listener_;
  bool stop_when_used_up_ = true;
  FrameRecorder* frame_recorder_ = nullptr;
};

}  // namespace platform
