#include "platform/web/tone_chunks.hpp"

#include <algorithm>

#include "console/clock.hpp"

namespace platform {

ToneChunks::ToneChunks(int sample_rate, Sink sink, std::int16_t amplitude)
    : rate_(sample_rate), sink_(std::move(sink)), wave_(sample_rate, amplitude) {}

std::int64_t ToneChunks::sample_at(std::int64_t tick) const {
  // The same exact fraction the square wave places boundaries with.
  return tick * console::kTimerCyclesPerFineTick * rate_ / console::kTimerHz;
}

void ToneChunks::tone_started(const console::ToneEvent& event) {
  if (count_ == kTonesKept) return;  // cannot happen while the page keeps up; a lost tone beats a wrong one
  tones_[(head_ + count_) % kTonesKept] = event;
  ++count_;
  last_end_tick_ = event.start_tick + event.tone.length;
  // The sample the tone ends in may still receive the start of the next one.
  settled_ = std::max(settled_, sample_at(last_end_tick_));
}

void ToneChunks::player_silent() {
  const std::int64_t exact = last_end_tick_ * console::kTimerCyclesPerFineTick * rate_;
  settled_ = std::max(settled_, exact / console::kTimerHz + (exact % console::kTimerHz != 0 ? 1 : 0));
}

void ToneChunks::render_until(std::int64_t limit) {
  const std::int64_t end = std::min(settled_, limit);
  while (wave_.samples_done() < end) {
    if (!sounding_) {
      // Silence until the next tone is not worth sending.
      const std::int64_t next = next_event_tick();
      wave_.skip_to(next == console::kNoTick ? end : std::min(end, sample_at(next)));
      if (wave_.samples_done() >= end) break;
    }
    const std::int64_t first = wave_.samples_done();
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(kChunkSamples, end - first));
    const std::span<std::int16_t> out(buffer_.data(), n);
    wave_.render(*this, out);
    sink_(out, first);
  }
}

std::int64_t ToneChunks::next_event_tick() const {
  if (sounding_) return current_.start_tick + current_.tone.length;
  return count_ > 0 ? tones_[head_].start_tick : console::kNoTick;
}

void ToneChunks::advance_to(std::int64_t tick) {
  for (;;) {
    if (sounding_ && current_.start_tick + current_.tone.length <= tick) {
      sounding_ = false;
    } else if (!sounding_ && count_ > 0 && tones_[head_].start_tick <= tick) {
      current_ = tones_[head_];
      head_ = (head_ + 1) % kTonesKept;
      --count_;
      sounding_ = true;
    } else {
      return;
    }
  }
}

}  // namespace platform
