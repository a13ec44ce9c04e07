#include "platform/headless/headless_device.hpp"

#include <algorithm>
#include <limits>

#include "console/input.hpp"
#include "console/program.hpp"
#include "console/screen.hpp"

namespace platform {

HeadlessDevice::HeadlessDevice(std::vector<ScriptEvent> script, console::Nanos time_limit)
    : script_(std::move(script)), time_limit_(time_limit) {
  find_next_key();
  // Room for far more tones than a long game makes, so that logging them
  // never allocates while rounds are played.
  tones_.reserve(1 << 16);
}

HeadlessDevice::~HeadlessDevice() {
  console::tone_player().set_listener(nullptr);
}

void HeadlessDevice::attach(std::uint8_t keyboard_flags) {
  console::start_console(*this, console::ConsoleStart{keyboard_flags, console::kTextMode});
  screen_changed();  // a fresh console's blank screen, which it does not announce
  console::tone_player().set_listener(this);
  next_fine_tick_at_ = 0;  // the console's start set the player's clock back
}

void HeadlessDevice::find_next_key() {
  next_key_ = position_;
  while (next_key_ < script_.size() && script_[next_key_].kind != ScriptEvent::Kind::key) ++next_key_;
}

void HeadlessDevice::flush_shots() {
  while (position_ < script_.size() && script_[position_].kind == ScriptEvent::Kind::shot) {
    if (shot_handler_) shot_handler_(script_[position_].file);
    ++position_;
  }
  find_next_key();
}

void HeadlessDevice::press_next() {
  flush_shots();
  const ScriptEvent& event = script_[position_++];
  find_next_key();
  last_press_ = now_;
  console::key_pressed(event.press);
}

void HeadlessDevice::advance(console::Nanos t) {
  const console::Nanos next = std::max(now_, std::min(t, time_limit_));
  if (frame_recorder_ != nullptr) frame_recorder_->time_passes(now_, next);
  now_ = next;
  if (t > time_limit_) throw TimeLimitReached{};
  sync_tones();
}

void HeadlessDevice::screen_changed() {
  if (frame_recorder_ != nullptr) frame_recorder_->picture_changed();
}

void HeadlessDevice::wait_until(console::Nanos deadline) {
  for (;;) {
    const std::size_t key = next_key_;
    if (key == script_.size() || !script_[key].delay) break;
    const console::Nanos due = last_press_ + *script_[key].delay;
    if (due > deadline) break;
    advance(due);
    press_next();
  }
  advance(deadline);
}

console::Nanos HeadlessDevice::quiet_until() const {
  // A key without a delay waits for a keyboard poll; waits press only keys with one.
  if (next_key_ == script_.size() || !script_[next_key_].delay) return std::numeric_limits<console::Nanos>::max();
  return last_press_ + *script_[next_key_].delay;
}

void HeadlessDevice::keyboard_idle(console::Nanos deadline) {
  if (idle_hook_ && idle_hook_(deadline)) return;
  const std::size_t key = next_key_;
  if (key == script_.size()) {
    flush_shots();
    if (stop_when_used_up_) throw ScriptDone{};
    wait_until(deadline);
    return;
  }
  if (!script_[key].delay) {
    press_next();
    return;
  }
  wait_until(deadline);
}

void HeadlessDevice::sync_tones() {
  // Idle steps come several to a fine tick; within one the player has nothing to do.
  if (now_ < next_fine_tick_at_) return;
  const std::int64_t tick = console::fine_tick_at(now_);
  console::tone_player().advance_to(tick);
  next_fine_tick_at_ = console::nanos_at_fine_tick(tick + 1);
  if (tone_listener_ && !tones_.empty()) {
    tone_listener_(tones_);
    tones_.clear();
  }
}

void HeadlessDevice::tone_started(const console::ToneEvent& event) {
  tones_.push_back(event);
}

}  // namespace platform
