/*
 * Gives the game its clock, its waits, its keys and its tones. now(), wait_until() and press()
 * share one time line: the steady clock since construction plus the time skipped while a network
 * game catches up. Waits sleep on one condition variable that wake() signals. The speaker is
 * prepared on a thread of its own and taken over by the first sync_tones(), or by close_speaker()
 * if none came. With a network seam set, key presses go to it and empty polls ask it first.
 */
#include "platform/realtime/realtime_device.hpp"

#include <algorithm>
#include <iostream>
#include <utility>

#include "console/tone.hpp"
#include "platform/realtime/sdl_library.hpp"
#include "platform/realtime/speaker.hpp"

namespace platform {

RealtimeDevice::RealtimeDevice() : start_(std::chrono::steady_clock::now()) {}

RealtimeDevice::~RealtimeDevice() {
  close_speaker();  // which also takes the device off the tone player
}

void RealtimeDevice::open_speaker_in_background(int volume, std::function<void(const std::string& reason)> no_audio) {
  no_audio_ = std::move(no_audio);
  speaker_opener_ = std::thread([this, volume] {
    opened_speaker_ = std::make_unique<Speaker>(volume);
    std::string unused;
    if (const SdlLibrary* library = load_sdl(unused)) {
      library->TLSCleanup();  // SDL keeps its data for a thread it did not start until told it ends
    }
  });
  // Last: the game's thread may be running, and takes the opener once it sees this.
  speaker_settled_.store(false, std::memory_order_release);
}

void RealtimeDevice::settle_speaker() {
  // Set before the join, so that later calls of sync_tones() do not come here again; a second join
  // would throw.
  speaker_settled_ = true;
  // The opener's thread writes opened_speaker_, so it may be read only after this.
  speaker_opener_.join();
  if (opened_speaker_->open()) {
    opened_speaker_->start_at(console::tone_player().current_tick());
    set_tones_follow_audio(true, opened_speaker_.get());
  } else {
    no_audio_(opened_speaker_->error());
  }
}

// The game's thread must have stopped syncing tones by now, since it too would join the opener and
// use the speaker destroyed here. When called again, the settled flag keeps the missing speaker
// from being touched.
void RealtimeDevice::close_speaker() {
  if (speaker_opener_.joinable()) speaker_opener_.join();
  if (!speaker_settled_ && !opened_speaker_->open()) no_audio_(opened_speaker_->error());  // no tone ever asked
  speaker_settled_ = true;
  // Comes before the reset, because speaker_ points to the same object and the tone player could
  // still call this listener.
  set_tones_follow_audio(false);
  opened_speaker_.reset();
}

console::Nanos RealtimeDevice::now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count() +
         skipped_.load(std::memory_order_relaxed);
}

void RealtimeDevice::note_wait() {
  if (game_waited_.load(std::memory_order_relaxed)) return;
  // Set before the hook runs, so a wait inside the hook does not call it again.
  game_waited_.store(true);
  game_first_waits();
}

void RealtimeDevice::wait_until(console::Nanos deadline) {
  note_wait();
  // With the clock at 200 ms, a deadline of 500 ms adds 300 ms to skipped_ and returns without
  // sleeping. Waits made by the seam itself still take real time.
  if (!network_wait_ && picture_held()) {
    // A catch-up plays the past at machine speed: the game's own pauses pass at once.
    skipped_.fetch_add(std::max<console::Nanos>(0, deadline - now()), std::memory_order_relaxed);
    return;
  }
  std::unique_lock lock(mutex_);
  // The deadline is on the game's clock, so skipped time comes off: after 300 ms skipped, 500 ms
  // falls 200 ms after start_.
  const auto until = start_ + std::chrono::nanoseconds(deadline - skipped_.load(std::memory_order_relaxed));
  // A wake() that came before the wait still counts, so this can return ahead of the deadline.
  woken_.wait_until(lock, until, [this] { return wake_pending_; });
  wake_pending_ = false;
}

namespace {
NetworkSeam* g_network_seam = nullptr;
}  // namespace

NetworkSeam* network_seam() { return g_network_seam; }
void set_network_seam(NetworkSeam* seam) { g_network_seam = seam; }

std::uint8_t RealtimeDevice::start_flags(std::uint8_t own) const {
  return g_network_seam != nullptr ? g_network_seam->start_flags() : own;
}

bool RealtimeDevice::picture_held() const { return g_network_seam != nullptr && g_network_seam->catching_up(); }

void RealtimeDevice::leave_network_game() {
  if (g_network_seam != nullptr) g_network_seam->device_gone();
}

void RealtimeDevice::set_status_text(std::string_view text) {
  {
    const std::lock_guard lock(status_mutex_);
    // A text not yet set differs even from an empty one, so setting "" also takes the place of the
    // seam's status from then on.
    if (status_text_ == text) return;
    status_text_ = std::string(text);
  }
  // Called with the lock released, since a redraw that asks status_text() takes the same mutex.
  screen_changed();
}

std::string RealtimeDevice::status_text() const {
  {
    const std::lock_guard lock(status_mutex_);
    if (status_text_) return *status_text_;
  }
  return g_network_seam != nullptr ? g_network_seam->status() : std::string();
}

void RealtimeDevice::keyboard_idle(console::Nanos deadline) {
  note_wait();
  if (g_network_seam != nullptr) {
    network_wait_ = true;  // its waits are for the network, never skipped
    const bool handled = g_network_seam->empty_poll(*this, deadline);
    network_wait_ = false;
    if (handled) return;
  }
  std::unique_lock lock(mutex_);
  // No deadline applies here: without a seam that handles the poll, only wake() ends the wait.
  woken_.wait(lock, [this] { return wake_pending_; });
  wake_pending_ = false;
}

void RealtimeDevice::press(const console::KeyPress& key) { press(key, std::chrono::steady_clock::now()); }

void RealtimeDevice::press(const console::KeyPress& key, std::chrono::steady_clock::time_point pressed) {
  if (g_network_seam != nullptr) return g_network_seam->local_key(key);
  // Stamped with the moment of the press, not of its handling, on the same time line as now().
  recorder_.key(key, std::chrono::duration_cast<std::chrono::nanoseconds>(pressed - start_).count() +
                         skipped_.load(std::memory_order_relaxed));
  console::key_pressed(key);
}

bool RealtimeDevice::start_recording(const std::string& path, const std::string& heading, std::uint8_t keyboard_flags) {
  recording_path_ = path;
  if (path.empty()) return true;
  const std::string error = recorder_.start(path, heading, keyboard_flags);
  if (!error.empty()) std::cerr << "flammikorn: cannot write " << path << ": " << error << "\n";
  return error.empty();
}

bool RealtimeDevice::finish_recording() {
  const std::string error = recorder_.finish();
  if (!error.empty()) std::cerr << "flammikorn: cannot write " << recording_path_ << ": " << error << "\n";
  return error.empty();
}

void RealtimeDevice::wake() {
  {
    std::lock_guard lock(mutex_);
    // Changed under the lock, or the signal could fall between a waiter's check and its sleep and
    // be lost.
    wake_pending_ = true;
  }
  woken_.notify_one();
}

void RealtimeDevice::set_tones_follow_audio(bool follow, Speaker* speaker) {
  tones_follow_audio_ = follow;
  speaker_ = follow ? speaker : nullptr;
  console::tone_player().set_listener(follow ? this : nullptr);
}

void RealtimeDevice::tone_queued_after_silence() {
  if (speaker_ != nullptr) speaker_->resume();
}

void RealtimeDevice::sync_tones() {
  // Pairs with the release store in open_speaker_in_background(), so that the opener's thread
  // object is seen complete.
  if (!speaker_settled_.load(std::memory_order_acquire)) settle_speaker();
  // The tones of a catch-up go by with its clock, unheard; the speaker then goes on from the present.
  const bool held = picture_held();
  if (!tones_follow_audio_ || held) console::tone_player().advance_to(console::fine_tick_at(now()));
  // exchange() stores the new state and returns the former, so this runs once, at the first sync
  // after a catch-up.
  if (std::exchange(tones_held_, held) && !held && tones_follow_audio_) {
    opened_speaker_->start_at(console::tone_player().current_tick());
  }
}

}  // namespace platform
