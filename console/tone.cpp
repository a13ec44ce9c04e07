/*
 * Turns requests for a frequency and a duration into tones of whole fine ticks and sounds them one
 * after another from a ring buffer. play_tone checks and converts a request, then retries
 * try_enqueue until a place is free; apart from a reset, tones leave the ring only as
 * advance_locked moves time forward, whether a clock or the rendering of samples drives it. One
 * mutex guards the state: public methods take it, and the _locked ones expect it held.
 */
#include "console/tone.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "console/errors.hpp"
#include "console/exact_float.hpp"
#include "console/number_text.hpp"
#include "console/program.hpp"

namespace console {

// Gives SquareWave::render the _locked methods: the mutex is not recursive and is already held
// then, so the public ones would lock it twice.
struct TonePlayer::Locked {
  TonePlayer& player;
  std::int64_t next_event_tick() const { return player.next_event_locked(); }
  void advance_to(std::int64_t tick) { player.advance_locked(tick); }
  std::uint16_t sounding_divisor() const { return player.sounding_ ? player.current_.divisor : std::uint16_t{0}; }
};

void TonePlayer::reset() {
  std::lock_guard lock(mutex_);
  head_ = 0;
  count_ = 0;
  sounding_ = false;
  starting_ = false;
  now_tick_ = 0;
}

void TonePlayer::set_listener(ToneListener* listener) {
  std::lock_guard lock(mutex_);
  listener_ = listener;
}

bool TonePlayer::try_enqueue(Tone tone) {
  ToneListener* after_silence = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (count_ == kQueueCapacity) return false;
    queue_[static_cast<std::size_t>((head_ + count_) % kQueueCapacity)] = tone;
    ++count_;
    if (!sounding_ && !starting_) {
      // An idle player starts and takes the tone at its next fine tick.
      starting_ = true;
      // One tick ahead of the tick already reached: queued at 10, the tone starts at 11.
      start_tick_ = now_tick_ + 1;
      after_silence = listener_;
    }
  }
  if (after_silence != nullptr) after_silence->tone_queued_after_silence();
  return true;
}

// Ends only the sounding tone, at the present tick; the next queued tone starts in that same tick.
// A tone still waiting to start is left alone.
void TonePlayer::silence() {
  std::lock_guard lock(mutex_);
  if (!sounding_) return;
  current_end_ = now_tick_;
  advance_locked(now_tick_);
}

bool TonePlayer::idle() const {
  std::lock_guard lock(mutex_);
  return !sounding_ && !starting_ && count_ == 0;
}

std::int64_t TonePlayer::next_event_tick() const {
  std::lock_guard lock(mutex_);
  return next_event_locked();
}

std::int64_t TonePlayer::current_tick() const {
  std::lock_guard lock(mutex_);
  return now_tick_;
}

void TonePlayer::advance_to(std::int64_t tick) {
  std::lock_guard lock(mutex_);
  advance_locked(tick);
}

void TonePlayer::render(SquareWave& wave, std::span<std::int16_t> out) {
  std::lock_guard lock(mutex_);
  Locked timeline{*this};
  wave.render(timeline, out);
}

std::int64_t TonePlayer::next_event_locked() const {
  if (sounding_) return current_end_;
  if (starting_) return start_tick_;
  return kNoTick;
}

bool TonePlayer::pop_locked(Tone& tone) {
  if (count_ == 0) return false;
  tone = queue_[static_cast<std::size_t>(head_)];
  head_ = (head_ + 1) % kQueueCapacity;
  --count_;
  return true;
}

// One call may pass several boundaries. With a tone ending at 100 and one of length 32 queued,
// advancing to 150 starts the second at 100, ends it at 132, finds the queue empty and falls
// silent.
void TonePlayer::advance_locked(std::int64_t tick) {
  for (;;) {
    std::int64_t start = 0;
    if (sounding_ && current_end_ <= tick) {
      start = current_end_;  // the next tone starts in the tick the last one ends
    } else if (starting_ && start_tick_ <= tick) {
      start = start_tick_;
      starting_ = false;
    } else {
      break;
    }
    sounding_ = pop_locked(current_);
    if (sounding_) {
      current_end_ = start + current_.length;
      if (listener_ != nullptr) listener_->tone_started(ToneEvent{start, current_});
    }
  }
  now_tick_ = std::max(now_tick_, tick);
}

TonePlayer& tone_player() {
  static TonePlayer player;
  return player;
}

void play_tone(float frequency, float duration) {
  if (!std::isfinite(frequency) || frequency < 37.0F || frequency > 32767.0F) {
    fail("play_tone", "frequency " + float_text(frequency) + " Hz is outside 37..32767");
  }
  if (!std::isfinite(duration) || duration < 0.0F || duration > 67108864.0F) {
    fail("play_tone", "duration " + float_text(duration) + " ticks is outside 0..67108864");
  }
  TonePlayer& player = tone_player();
  Device& dev = device();
  dev.sync_tones();
  if (duration == 0.0F) {
    player.silence();
    return;
  }
  const auto divisor =
      static_cast<std::uint16_t>(std::max(36.0, std::floor(static_cast<double>(kTimerHz) / frequency)));
  // A clock tick is 32 fine ticks. The longest duration gives 2^31, which still fits 32 bits; a
  // tiny one such as 0.01 is raised to 1.
  const auto length = static_cast<std::uint32_t>(std::max(1.0, nearest_even(32.0 * static_cast<double>(duration))));
  const Tone tone{divisor, length};
  while (!player.try_enqueue(tone)) {
    wait_for_tone_player();
    dev.sync_tones();
  }
}

}  // namespace console
