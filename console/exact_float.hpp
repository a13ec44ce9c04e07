#pragma once
// The few rounding and scaling functions the game needs, exact as the C
// library's, written out so that the program need not load the maths library
// (its start-up binds some hundred variants of functions the game never calls:
// about 0.35 MB resident) for them. The compiler inlines rint(), trunc() and
// copysign() on every x86-64.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace console {

// Halves to the even number, as nearbyint() in the default rounding mode.
inline double nearest_even(double x) { return std::rint(x); }

// Halves away from zero, as round().
inline double nearest_away(double x) {
  const double whole = std::trunc(x);
  const double rest = x - whole;  // exact: both share the exponent of x or whole is 0
  return std::fabs(rest) >= 0.5 ? whole + std::copysign(1.0, x) : whole;
}

// The remainder of a / b with a's sign, exact, as fmodf().
inline float remainder_toward_zero(float a, float b) {
  if (!std::isfinite(a) || std::isnan(b) || b == 0) return std::numeric_limits<float>::quiet_NaN();
  if (std::isinf(b)) return a;
  double rest = std::fabs(static_cast<double>(a));
  const double divisor = std::fabs(static_cast<double>(b));
  double step = divisor;
  while (step * 2 <= rest) step *= 2;
  // Each subtraction of a step no larger than the rest and more than its half is exact.
  for (; step >= divisor; step /= 2) {
    if (rest >= step) rest -= step;
  }
  return static_cast<float>(std::copysign(rest, static_cast<double>(a)));
}

// x * 2^power, rounded once, as ldexp(); x a whole number from 1 to 2^53 (or 0).
inline double times_power_of_two(double x, int power) {
  const auto two_to = [](int e) {  // e from -1022 to 1023
    const auto bits = static_cast<std::uint64_t>(e + 1023) << 52;
    double power_of_two = 0;
    std::memcpy(&power_of_two, &bits, sizeof power_of_two);
    return power_of_two;
  };
  for (int i = 0; i < 3 && power > 1023; ++i) {  // past three steps it is infinite
    x *= two_to(1023);
    power -= 1023;
  }
  if (power > 1023) power = 1023;
  if (power < -1022) {
    x *= two_to(-1022);  // still normal and exact: x is at least 1
    power += 1022;
    if (power < -1022) return x * 0.0;  // below half the smallest subnormal
  }
  return x * two_to(power);  // the one step that may round
}

}  // namespace console
