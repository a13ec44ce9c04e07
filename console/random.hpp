#pragma once
// The console's pseudo-random numbers: a linear congruential generator that
// every run starts from the same state, and the floor of a number.
#include <cstdint>

namespace console {

inline constexpr std::uint32_t kRandomStart = 4294967295U;

float random_unit();
float floor_value(float x);
void reset_random(std::uint32_t state = kRandomStart);

}  // namespace console
