#include "console/random.hpp"

#include <cmath>

namespace console {
namespace {
std::uint32_t g_state = kRandomStart;
}  // namespace

void reset_random(std::uint32_t state) {
  g_state = state;
}

float random_unit() {
  g_state = g_state * 134775813U + 1U;
  const double exact = static_cast<double>(g_state >> 1) / 2147483648.0;
  // 31 bits do not fit a float: the largest draws would round up to 1.0 and
  // give an out-of-range pick, so they stay just below it.
  constexpr float kBelowOne = 0x1.fffffep-1F;
  const auto single = static_cast<float>(exact);
  return single < 1.0F ? single : kBelowOne;
}

float floor_value(float x) {
  return std::floor(x);
}

}  // namespace console
