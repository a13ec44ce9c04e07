// The game's own rounding and scaling against the C library's, on the edges
// where such functions go wrong and on many values drawn at random.
#include "console/exact_float.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// The same value, the sign of zero and not-a-number included.
::testing::AssertionResult same(double a, double b) {
  // Comparing bits tells -0 from 0, which == does not. Two NaNs count as the same whatever their
  // bits.
  if (std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (std::isnan(a) && std::isnan(b))) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << a << " is not " << b;
}

TEST(ExactFloatTest, RoundingIsTheCLibrarysOnHalvesEdgesAndAnyValue) {
  // 2.5 separates the two roundings: to even gives 2, away from zero gives 3. 0.49999999999999994
  // is the largest double below a half, and adding 0.5 before a floor would wrongly make it 1.
  // From 4503599627370496, which is 2^52, doubles have no fraction left, so the value just before
  // it is the last half there is.
  const double edges[] = {0.0, -0.0, 0.5, -0.5, 1.5, 2.5, -2.5, 0.49999999999999994, -0.49999999999999994,
                          4503599627370495.5, 4503599627370496.0, 9007199254740993.0, 1e300, -1e300,
                          5e-324, kInf, -kInf, kNan};
  for (const double x : edges) {
    EXPECT_TRUE(same(console::nearest_even(x), std::nearbyint(x))) << x;
    EXPECT_TRUE(same(console::nearest_away(x), std::round(x))) << x;
  }
  std::mt19937_64 random(29);
  std::uniform_real_distribution<double> wide(-1e6, 1e6);
  for (int i = 0; i < 100000; ++i) {
    // Random values almost never hit a tie, so every second one is made an exact half.
    const double x = i % 2 == 0 ? wide(random) : std::round(wide(random)) + 0.5;
    ASSERT_TRUE(same(console::nearest_even(x), std::nearbyint(x))) << x;
    ASSERT_TRUE(same(console::nearest_away(x), std::round(x))) << x;
  }
}

TEST(ExactFloatTest, TheRemainderIsFmodfsForAnyPair) {
  constexpr float kFloatInf = std::numeric_limits<float>::infinity();
  // The result takes the sign of the first number: -22 mod 4 is -2 and 22 mod -4 is 2, while -0
  // stays -0. A zero divisor or an infinite first number gives NaN, and an infinite divisor leaves
  // 7 as it is. 3.4e38 with 1e-38 has a quotient far too large for an integer type.
  const float edges[][2] = {{22, 4},   {-22, 4},         {22, -4},        {0, 3},     {-0.0F, 3},     {-4, 2},
                            {5.5F, 2}, {3.4e38F, 1e-38F}, {1e-45F, 3e-45F}, {7, 0},     {kFloatInf, 2}, {7, kFloatInf},
                            {7, static_cast<float>(kNan)}};
  for (const auto& pair : edges) {
    EXPECT_TRUE(same(console::remainder_toward_zero(pair[0], pair[1]), std::fmod(pair[0], pair[1])))
        << pair[0] << " mod " << pair[1];
  }
  std::mt19937 random(29);
  // Any 32 bits are taken as a float, so subnormals, infinities and NaNs are drawn as well.
  std::uniform_int_distribution<std::uint32_t> bits;
  for (int i = 0; i < 100000; ++i) {
    const float a = std::bit_cast<float>(bits(random));
    const float b = std::bit_cast<float>(bits(random));
    ASSERT_TRUE(same(console::remainder_toward_zero(a, b), std::fmod(a, b))) << a << " mod " << b;
  }
}

TEST(ExactFloatTest, ScalingIsLdexpsFromOverflowToTheSubnormals) {
  const double wholes[] = {0, 1, 3, 12345, 9007199254740991.0, 9007199254740992.0};
  for (const double x : wholes) {
    // For 1 the range passes both ends: 2^1024 is already infinite, and below 2^-1074, the
    // smallest subnormal, the result goes to zero. 2^53 - 1 has every bit of the mantissa set, so
    // it shows any bit lost on the way.
    for (int power = -1200; power <= 1100; ++power) {
      ASSERT_TRUE(same(console::times_power_of_two(x, power), std::ldexp(x, power))) << x << " * 2^" << power;
    }
    // Powers far beyond a double's exponents, where putting the power straight into the exponent
    // bits would wrap round.
    for (const int power : {-100000, -3000, 3000, 100000}) {
      EXPECT_TRUE(same(console::times_power_of_two(x, power), std::ldexp(x, power))) << x << " * 2^" << power;
    }
  }
  std::mt19937_64 random(29);
  // Whole numbers up to 2^53 turn into doubles without rounding, so the one rounding left is that
  // of the scaling. For example, 96 * 2^-1080 is 1.5 times the smallest subnormal, a tie that goes
  // to the even 2.
  std::uniform_int_distribution<std::uint64_t> mantissa(1, std::uint64_t{1} << 53);
  std::uniform_int_distribution<int> power(-1130, -1020);  // where a subnormal rounds
  for (int i = 0; i < 100000; ++i) {
    const auto x = static_cast<double>(mantissa(random));
    const int p = power(random);
    ASSERT_TRUE(same(console::times_power_of_two(x, p), std::ldexp(x, p))) << x << " * 2^" << p;
  }
}

}  // namespace
