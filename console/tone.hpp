#pragma once
// The speaker: play_tone queues tones, the tone player sounds them one after
// another on fine ticks (2048 / 1193182 s), and a square wave of any sample
// rate can be rendered from it with every tone boundary where it belongs.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <mutex>
#include <span>

namespace console {

struct Tone {
  std::uint16_t divisor = 0;  // the speaker sounds at 1193182 / divisor Hz
  std::uint32_t length = 0;   // in fine ticks
};

struct ToneEvent {
  std::int64_t start_tick = 0;
  Tone tone;
};

inline constexpr std::int64_t kNoTick = std::numeric_limits<std::int64_t>::max();

// Told of every tone as it starts. Called with the player's lock held: keep it short.
class ToneListener {
 public:
  virtual ~ToneListener() = default;
  virtual void tone_started(const ToneEvent& event) = 0;
  // A tone was queued while the player was idle, so a stopped audio callback
  // must run again. Called without the player's lock.
  virtual void tone_queued_after_silence() {}
};

// Turns a timeline of tones into square-wave samples. Boundaries fall inside a
// sample at their exact fractional place; the phase runs on across tones.
class SquareWave {
 public:
  explicit SquareWave(int sample_rate, std::int16_t amplitude = 3000) : rate_(sample_rate), amplitude_(amplitude) {}

  // `Timeline` offers next_event_tick(), advance_to(tick) and sounding_divisor() (0 when silent).
  template <typename Timeline>
  void render(Timeline& timeline, std::span<std::int16_t> out);

  std::int64_t samples_done() const { return samples_; }
  // Moves on to `sample` across a stretch the caller knows to be silent, which
  // would render as zeros and leave the phase as it is.
  void skip_to(std::int64_t sample) { samples_ = std::max(samples_, sample); }

 private:
  double level(std::uint16_t divisor) const;

  int rate_;
  std::int16_t amplitude_;
  std::int64_t samples_ = 0;
  double phase_ = 0.0;
};

class TonePlayer {
 public:
  static constexpr int kQueueCapacity = 32;

  void reset();
  void set_listener(ToneListener* listener);

  // Game side.
  bool try_enqueue(Tone tone);  // false while 32 tones wait
  void silence();               // stops the sounding tone
  bool idle() const;
  std::int64_t next_event_tick() const;  // the next start or end, kNoTick when idle
  std::int64_t current_tick() const;

  // Clock side: a clock advances the player, or an audio callback renders it.
  void advance_to(std::int64_t tick);
  void render(SquareWave& wave, std::span<std::int16_t> out);

 private:
  friend class SquareWave;
  struct Locked;  // the Timeline view used while the lock is held

  void advance_locked(std::int64_t tick);
  std::int64_t next_event_locked() const;
  bool pop_locked(Tone& tone);

  mutable std::mutex mutex_;
  std::array<Tone, kQueueCapacity> queue_{};
  int head_ = 0;
  int count_ = 0;
  bool sounding_ = false;
  bool starting_ = false;
  Tone current_{};
  std::int64_t current_end_ = 0;
  std::int64_t start_tick_ = 0;
  std::int64_t now_tick_ = 0;
  ToneListener* listener_ = nullptr;
};

// The game's tone request: f in Hz (37..32767), d in clock ticks (0..67108864).
void play_tone(float frequency, float duration);

TonePlayer& tone_player();

// ---------------------------------------------------------------------------

inline double SquareWave::level(std::uint16_t divisor) const {
  if (divisor == 0) return 0.0;
  return phase_ < 0.5 ? amplitude_ : -amplitude_;
}

template <typename Timeline>
void SquareWave::render(Timeline& timeline, std::span<std::int16_t> out) {
  // Sample s covers [s, s + 1) in sample units; fine tick k begins at sample
  // k * 2048 * rate / 1193182, an exact fraction.
  const std::int64_t per_tick_num = 2048LL * rate_;
  constexpr std::int64_t kDen = 1193182;
  for (std::int16_t& sample : out) {
    double value = 0.0;
    double covered = 0.0;
    for (;;) {
      const std::int64_t event = timeline.next_event_tick();
      if (event == kNoTick) break;
      const std::int64_t position = event * per_tick_num;  // in 1/kDen samples
      const std::int64_t whole = position / kDen;
      if (whole > samples_) break;
      const double fraction = whole < samples_ ? 0.0 : static_cast<double>(position % kDen) / kDen;
      value += (fraction - covered) * level(timeline.sounding_divisor());
      covered = fraction;
      const bool was_silent = timeline.sounding_divisor() == 0;
      timeline.advance_to(event);
      if (was_silent) phase_ = 0.0;  // a tone after silence starts on its rising edge
    }
    const std::uint16_t divisor = timeline.sounding_divisor();
    value += (1.0 - covered) * level(divisor);
    sample = static_cast<std::int16_t>(value);
    if (divisor != 0) {
      phase_ += static_cast<double>(kDen) / (static_cast<double>(divisor) * rate_);
      phase_ -= static_cast<double>(static_cast<std::int64_t>(phase_));
    }
    ++samples_;
    timeline.advance_to(((samples_)*kDen) / per_tick_num);
  }
}

}  // namespace console
