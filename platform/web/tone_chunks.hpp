#pragma once
// The speaker of the web page: every tone the player starts is rendered with
// the console's square wave into chunks of samples, each to be played from
// its first sample's time on. A sample is handed on only once every tone that
// touches it is known, so chunks meet without a seam, to the sample, and the
// wave's phase runs on from one tone into the next as it does on the desktop.
#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "console/tone.hpp"

namespace platform {

class ToneChunks {
 public:
  static constexpr std::size_t kChunkSamples = 4096;
  using Sink = std::function<void(std::span<const std::int16_t> samples, std::int64_t first_sample)>;

  ToneChunks(int sample_rate, Sink sink, std::int16_t amplitude = 3000);

  // Sample rate, and the sample a fine tick begins in.
  int sample_rate() const { return rate_; }
  std::int64_t sample_at(std::int64_t tick) const;

  // The tone player started a tone.
  void tone_started(const console::ToneEvent& event);
  // The player has fallen silent after its last tone, so the sample that
  // tone ends in is settled as well.
  void player_silent();
  // Hands on the settled samples below `limit`.
  void render_until(std::int64_t limit);
  // Whether settled samples wait beyond the last limit.
  bool has_backlog() const { return wave_.samples_done() < settled_; }

  // The timeline console::SquareWave reads: the tones started so far.
  std::int64_t next_event_tick() const;
  void advance_to(std::int64_t tick);
  std::uint16_t sounding_divisor() const { return sounding_ ? current_.tone.divisor : std::uint16_t{0}; }

 private:
  static constexpr std::size_t kTonesKept = 8;  // a tone is rendered long before eight more start

  int rate_;
  Sink sink_;
  console::SquareWave wave_;
  std::array<console::ToneEvent, kTonesKept> tones_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  bool sounding_ = false;
  console::ToneEvent current_{};
  std::int64_t last_end_tick_ = 0;
  std::int64_t settled_ = 0;  // samples below this index are fixed
  std::array<std::int16_t, kChunkSamples> buffer_{};
};

}  // namespace platform
