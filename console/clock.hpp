#pragma once
// Units of the emulated PC's time: nanoseconds of the console clock, and the
// "fine ticks" of the programmable timer (2048 / 1193182 s) that time tones.
#include <cstdint>

namespace console {

using Nanos = std::int64_t;

inline constexpr std::int64_t kTimerHz = 1193182;  // PC timer input clock
inline constexpr std::int64_t kTimerCyclesPerFineTick = 2048;
inline constexpr std::int64_t kFineTicksPerClockTick = 32;
inline constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
inline constexpr Nanos kMillisecond = 1'000'000;

// Start of fine tick `tick`, rounded down to the nanosecond. Split so that the
// products stay inside 64 bits for runs of any realistic length.
constexpr Nanos nanos_at_fine_tick(std::int64_t tick) {
  const std::int64_t cycles = tick * kTimerCyclesPerFineTick;
  return (cycles / kTimerHz) * kNanosPerSecond + (cycles % kTimerHz) * kNanosPerSecond / kTimerHz;
}

// The fine tick in progress at time `t`.
constexpr std::int64_t fine_tick_at(Nanos t) {
  const std::int64_t cycles = (t / kNanosPerSecond) * kTimerHz + (t % kNanosPerSecond) * kTimerHz / kNanosPerSecond;
  return cycles / kTimerCyclesPerFineTick;
}

}  // namespace console
