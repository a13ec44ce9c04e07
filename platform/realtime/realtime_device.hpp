#pragma once
// The part of a real-time device that the SDL window and the terminal share:
// the console clock is the steady clock, and the game's thread sleeps on a
// condition variable that a key press, a tone start or a quit request wakes.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "console/device.hpp"
#include "console/input.hpp"
#include "console/tone.hpp"
#include "platform/realtime/network_seam.hpp"
#include "platform/realtime/session_recorder.hpp"

namespace platform {

class Speaker;

class RealtimeDevice : public console::Device, private console::ToneListener {
 public:
  RealtimeDevice();
  ~RealtimeDevice() override;
  RealtimeDevice(const RealtimeDevice&) = delete;
  RealtimeDevice& operator=(const RealtimeDevice&) = delete;

  console::Nanos now() override;
  void wait_until(console::Nanos deadline) override;
  // An empty poll blocks until something can change its answer: a key, F1
  // and an end request arrive through wake(), and so does each tone start,
  // which is all a waiter in the game's loops can need. A waiting prompt
  // costs nothing.
  void keyboard_idle(console::Nanos deadline) override;
  void wake() override;
  void sync_tones() override;
  // Idle steps sleep in batches of about 2 ms rather than every 0.5 ms.
  console::Nanos idle_step_slack() const override { return 2 * console::kMillisecond; }

  // When an audio callback renders the tone player, it is also its clock,
  // and each tone it starts wakes a game waiting for room in the queue.
  // `speaker`, when given, is told when a tone comes after silence, so that
  // its callback may stop while nothing sounds.
  void set_tones_follow_audio(bool follow, Speaker* speaker = nullptr);
  bool tone_ticks_follow_clock() const override { return !tones_follow_audio_; }

  // Opens the speaker on a thread of its own, off the way to the first
  // picture, before the game starts or while it runs; the game's first tone
  // after this waits for it, and until then a clock drives the tones. Without an audio device `no_audio` is called with
  // the reason (on the game's thread, or by close_speaker), and the game runs silently.
  void open_speaker_in_background(int volume, std::function<void(const std::string& reason)> no_audio);
  // After the game has ended.
  void close_speaker();

  // Where the keys go: to the console's keyboard watcher, and into the
  // session's recording when there is one; in a network game to its seam.
  // The device's own thread; `pressed` when the key was pressed, if earlier than now.
  void press(const console::KeyPress& key);
  void press(const console::KeyPress& key, std::chrono::steady_clock::time_point pressed);

  // The keyboard flags the console starts with: the device's own, or in a
  // network game those every machine starts with.
  std::uint8_t start_flags(std::uint8_t own) const;
  // The network game's status, shown beside the picture: set from any
  // thread (the device redraws when it changes), or empty for none. Until
  // it is set, the status comes from the network seam.
  void set_status_text(std::string_view text);
  std::string status_text() const;
  // While a rejoin or a spectator catches up, the pictures on the way are
  // not shown, only the present one once there (the seam then calls screen_changed()).
  bool picture_held() const;
  // Once the game's thread has ended: a network game calls this device no more.
  void leave_network_game();

  // Records the session into `path` (nothing when it is empty); false, with
  // the reason on standard error, when the file cannot be written.
  bool start_recording(const std::string& path, const std::string& heading, std::uint8_t keyboard_flags);
  // Ends the recording; false, said the same way, when some of it was not written.
  bool finish_recording();

 protected:
  // Whether the game's thread has waited yet: until then its start's drawing may be halfway.
  bool game_has_waited() const { return game_waited_.load(); }
  // Once, on the game's thread, when it first waits.
  virtual void game_first_waits() {}

 private:
  void note_wait();
  void tone_started(const console::ToneEvent&) override { wake(); }
  void tone_queued_after_silence() override;
  void settle_speaker();

  std::chrono::steady_clock::time_point start_;
  std::atomic<console::Nanos> skipped_{0};  // the pauses a catch-up did not wait for
  bool network_wait_ = false;  // the game's thread is in the network's empty poll
  bool tones_held_ = false;    // the game's thread's: tones went by unheard
  std::mutex mutex_;
  std::condition_variable woken_;
  bool wake_pending_ = false;
  bool tones_follow_audio_ = false;
  Speaker* speaker_ = nullptr;
  SessionRecorder recorder_;
  std::string recording_path_;
  std::thread speaker_opener_;
  std::unique_ptr<Speaker> opened_speaker_;
  std::function<void(const std::string&)> no_audio_;
  std::atomic<bool> speaker_settled_{true};
  std::atomic<bool> game_waited_{false};
  mutable std::mutex status_mutex_;
  std::optional<std::string> status_text_;  // whether the game's thread has taken the opener's result
};

}  // namespace platform
