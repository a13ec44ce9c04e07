#include "console/tone.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "console/errors.hpp"
#include "console/program.hpp"
#include "platform/headless/recording.hpp"
#include "support/console_fixture.hpp"

namespace {

using namespace console;
using testing_support::ConsoleTest;

class ToneTest : public ConsoleTest {};

TEST_F(ToneTest, AToneIsQueuedAtOnceAndLastsThirtyTwoFineTicksPerClockTick) {
  const Nanos before = device().now();
  play_tone(600, 1);
  EXPECT_EQ(device().now(), before);
  device().wait_until(kNanosPerSecond);
  ASSERT_EQ(device().tones().size(), 1U);
  const ToneEvent& tone = device().tones()[0];
  EXPECT_EQ(tone.start_tick, 1);  // the player's next fine tick
  EXPECT_EQ(tone.tone.length, 32U);
  EXPECT_EQ(tone.tone.divisor, 1988);
}

TEST_F(ToneTest, LengthsAndDivisorsAreRoundedAsThePcDid) {
  struct Case {
    float hz, ticks;
    unsigned divisor, length;
  };
  const Case cases[] = {{100, 0.25F, 11931, 8},
                        {450, 0.25F, 2651, 8},
                        {900, 1, 1325, 32},
                        {32767, 0.01F, 36, 1},
                        {100, 0.015625F, 11931, 1 /* 0.5 rounds to even, at least 1 */},
                        {100, 0.046875F, 11931, 2 /* 1.5 rounds to 2 */}};
  for (const Case& c : cases) {
    start();
    play_tone(c.hz, c.ticks);
    device().wait_until(kNanosPerSecond);
    ASSERT_EQ(device().tones().size(), 1U) << c.hz;
    EXPECT_EQ(device().tones()[0].tone.divisor, c.divisor) << c.hz;
    EXPECT_EQ(device().tones()[0].tone.length, c.length) << c.hz << " " << c.ticks;
  }
}

TEST_F(ToneTest, SixTonesFollowEachOtherWithoutAGap) {
  for (int k = 1; k <= 6; ++k) play_tone(static_cast<float>(100 * k), 1);
  device().wait_until(kNanosPerSecond);
  const auto& tones = device().tones();
  ASSERT_EQ(tones.size(), 6U);
  for (std::size_t i = 1; i < tones.size(); ++i) EXPECT_EQ(tones[i].start_tick, tones[i - 1].start_tick + 32);
  EXPECT_TRUE(tone_player().idle());
}

TEST_F(ToneTest, WithThirtyTwoWaitingTheNextRequestWaitsForTheSoundingToneToEnd) {
  play_tone(600, 1);  // starts at fine tick 1, ends at 33
  device().wait_until(nanos_at_fine_tick(2));
  for (int i = 0; i < 32; ++i) play_tone(100, 0.25F);
  const Nanos before = device().now();
  play_tone(100, 0.25F);
  EXPECT_GT(device().now(), before);
  EXPECT_EQ(fine_tick_at(device().now()), 33);
  EXPECT_EQ(device().tones().back().start_tick, 33);
}

TEST_F(ToneTest, EndProgramLetsQueuedTonesFinish) {
  for (int i = 0; i < 6; ++i) play_tone(300, 1);
  EXPECT_THROW(end_program(), ProgramEnded);
  EXPECT_TRUE(tone_player().idle());
  EXPECT_GE(fine_tick_at(device().now()), 1 + 6 * 32);
}

TEST_F(ToneTest, OutOfRangeRequestsAreErrors) {
  EXPECT_THROW(play_tone(36, 1), ProgrammingError);
  EXPECT_THROW(play_tone(100, -1), ProgrammingError);
  EXPECT_THROW(play_tone(100, 1e8F), ProgrammingError);
}

// Counts rising edges of a rendered square wave and where it falls silent.
struct WaveFacts {
  int rising_edges = 0;
  std::size_t first_sound = 0;
  std::size_t last_sound = 0;
};
WaveFacts measure(const std::vector<std::int16_t>& pcm) {
  WaveFacts facts;
  bool any = false;
  for (std::size_t i = 0; i < pcm.size(); ++i) {
    if (pcm[i] != 0) {
      if (!any) facts.first_sound = i;
      any = true;
      facts.last_sound = i;
    }
    if (i > 0 && pcm[i - 1] <= 0 && pcm[i] > 0) ++facts.rising_edges;
  }
  return facts;
}

TEST(SquareWave, ToneBoundariesLandOnTheirExactSamplesWithoutDrift) {
  // A 600 Hz tone 182 clock ticks long (about 10 s) starting at fine tick 100000.
  const std::int64_t start = 100000;
  const std::vector<ToneEvent> log = {{start, {1988, 32 * 182}}};
  const int rate = 48000;
  const std::int64_t end_tick = start + 32 * 182;
  std::vector<std::int16_t> pcm(static_cast<std::size_t>(end_tick * 2048 * rate / kTimerHz + 100));
  platform::ToneLogTimeline timeline(log);
  SquareWave wave(rate);
  wave.render(timeline, pcm);
  const WaveFacts facts = measure(pcm);
  EXPECT_EQ(facts.first_sound, static_cast<std::size_t>(start * 2048 * rate / kTimerHz));
  EXPECT_EQ(facts.last_sound, static_cast<std::size_t>(end_tick * 2048 * rate / kTimerHz));
  const double seconds = static_cast<double>(32 * 182 * 2048) / kTimerHz;
  EXPECT_NEAR(facts.rising_edges, seconds * kTimerHz / 1988.0, 1.5);
}

TEST(SquareWave, BackToBackTonesLeaveNoSilentSample) {
  const std::vector<ToneEvent> log = {{10, {11931, 8}}, {18, {11931, 8}}, {26, {1988, 32}}};
  std::vector<std::int16_t> pcm(4000);
  platform::ToneLogTimeline timeline(log);
  SquareWave wave(44100);
  wave.render(timeline, pcm);
  const WaveFacts facts = measure(pcm);
  for (std::size_t i = facts.first_sound; i <= facts.last_sound; ++i) ASSERT_NE(pcm[i], 0) << i;
}

TEST(SquareWave, ThePlayerRendersWhatItsQueueHolds) {
  TonePlayer player;
  ASSERT_TRUE(player.try_enqueue({1988, 32}));
  std::vector<std::int16_t> pcm(48000 / 10);  // 100 ms
  SquareWave wave(48000);
  player.render(wave, pcm);
  EXPECT_TRUE(player.idle());
  const WaveFacts facts = measure(pcm);
  EXPECT_NEAR(facts.rising_edges, 600 * 32 * 2048.0 / kTimerHz, 1.5);
}

// The audio callback's path for an hour: the player rendered 256 samples at a
// time while tones of every length and pitch, with silences between them,
// keep its queue full. Every tone starts on the fine tick its predecessors
// put it, every boundary lands in the sample that tick falls in, and the
// hour's samples bring the player to the hour's fine tick exactly.
TEST(SquareWave, AnHourOfTonesKeepsEveryBoundaryAndTheSampleCount) {
  constexpr int kRate = 8000;  // an hour is 28.8 million samples
  constexpr std::int64_t kHour = 3600LL * kRate;
  struct Starts final : ToneListener {
    void tone_started(const ToneEvent& event) override { events.push_back(event); }
    std::vector<ToneEvent> events;
  } starts;
  TonePlayer player;
  player.set_listener(&starts);
  SquareWave wave(kRate);
  std::uint32_t seed = 12345;
  const auto random = [&seed](std::uint32_t below) {
    seed = seed * 1664525U + 1013904223U;
    return (seed >> 8) % below;
  };
  std::vector<ToneEvent> queued;  // each with the start its predecessors give it
  std::int64_t next_start = 1;    // an idle player starts at its next fine tick
  struct Run {
    std::int64_t first, last;
  };
  std::vector<Run> sounds;
  bool sounding = false;
  std::vector<std::int16_t> chunk(256);
  for (std::int64_t done = 0; done < kHour; done += static_cast<std::int64_t>(chunk.size())) {
    for (;;) {
      const bool silence = queued.size() % 2 == 1;
      const Tone tone = silence ? Tone{0, 8 + random(400)}
                                : Tone{static_cast<std::uint16_t>(37 + random(30000)), 1 + random(400)};
      if (!player.try_enqueue(tone)) break;
      queued.push_back({next_start, tone});
      next_start += tone.length;
    }
    player.render(wave, chunk);
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      const std::int64_t sample = done + static_cast<std::int64_t>(i);
      if (chunk[i] != 0 && !sounding) sounds.push_back({sample, sample});
      if (chunk[i] != 0) sounds.back().last = sample;
      sounding = chunk[i] != 0;
    }
  }
  EXPECT_EQ(player.current_tick(), kHour * kTimerHz / (2048LL * kRate)) << "no drift over the hour";
  ASSERT_GE(starts.events.size(), 1000U);
  for (std::size_t i = 0; i < starts.events.size(); ++i) {
    ASSERT_EQ(starts.events[i].start_tick, queued[i].start_tick) << "tone " << i;
  }
  // The n-th run of sound is the n-th sounding tone; the last may run past the hour.
  std::size_t checked = 0;
  for (std::size_t n = 0; n + 1 < sounds.size(); ++n) {
    const ToneEvent& tone = queued[2 * n];
    const std::int64_t begin = tone.start_tick * 2048 * kRate;  // in 1/kTimerHz samples
    const std::int64_t end = (tone.start_tick + tone.tone.length) * 2048 * kRate;
    // A boundary's sample holds the tone for its share of it, which rounds
    // to nothing when that share is below 1/3000.
    EXPECT_LE(std::abs(sounds[n].first - begin / kTimerHz), 1) << "tone " << 2 * n;
    EXPECT_LE(std::abs(sounds[n].last - end / kTimerHz), 1) << "tone " << 2 * n;
    ++checked;
  }
  EXPECT_GE(checked, 1000U);
}

}  // namespace
