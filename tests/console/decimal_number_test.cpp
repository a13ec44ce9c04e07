/*
 * Checks the console's reader of decimal numbers against strtod, first on chosen edges and then on
 * numbers built at random. Every text goes through one comparison, which asks for the same double
 * in the middle range and, for very large or very small values, only for the same float and the
 * same sign. The random texts come from a fixed seed, so a failure comes back on the next run.
 */
#include "console/decimal_number.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

namespace {

// The C library's reader is the yardstick: the same double, bit for bit,
// wherever a float can tell it apart.
double by_strtod(std::string text) {
  // strtod knows no D as an exponent letter and would stop there, reading 2.5D1 as 2.5 instead of
  // 25. The text is this function's own copy, so it can be changed.
  for (char& ch : text) {
    if (ch == 'd' || ch == 'D') ch = 'e';
  }
  return std::strtod(text.c_str(), nullptr);
}

void expect_as_strtod(const std::string& text) {
  const double expected = by_strtod(text);
  const double got = console::decimal_number(text);
  // Outside this range a float is infinite or zero, so the doubles may differ as long as the
  // floats agree. The clamp to 3.5e38 lies just above the largest float, about 3.4028e38: 1e41 and
  // 1e99999 both end up as the same infinity.
  if (std::abs(expected) >= 1e40 || std::abs(expected) < 1e-60) {
    EXPECT_EQ(static_cast<float>(std::fmax(-3.5e38, std::fmin(3.5e38, got))),
              static_cast<float>(std::fmax(-3.5e38, std::fmin(3.5e38, expected))))
        << text;
    // 0 and -0 compare equal, so the sign is checked by itself; "-1e-99999" must stay negative.
    EXPECT_EQ(std::signbit(got), std::signbit(expected)) << text;
  } else {
    EXPECT_EQ(got, expected) << text;
    EXPECT_EQ(static_cast<float>(got), static_cast<float>(expected)) << text;
  }
}

TEST(DecimalNumber, ReadsAsStrtodDoes) {
  const char* cases[] = {
      "0", "-0", "+0.000", "1", "-1", "7", "10", "123456789", ".5", "5.", "-.25", "0.1", "0.3", "2.5D1", "1e",
      "1e+", "1E-3", "16777217",                  // halfway between floats
      "9007199254740993",                          // halfway between doubles
      "9007199254740993.0000000000000000000001",   // just above it
      "1.00000005960464477539062500000000000001",  // just above a float halfway
      "1.000000059604644775390625",                // a float halfway exactly
      "3.4028234663852886e38", "3.40282357e38", "1e39", "1e40", "9.99e39", "1e41", "1e99999", "-1e99999",
      "1.4e-45", "7e-46", "1e-45", "1e-60", "1e-61", "-1e-99999", "2.2250738585072014e-308",
      "0.0000000000000000000000000000000000000000000000000000000000000000000000000012345",
      "1234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890."
      "12345678901234567890e-80",
  };
  for (const char* text : cases) expect_as_strtod(text);
}

TEST(DecimalNumber, ReadsRandomNumbersAsStrtodDoes) {
  std::mt19937 random(27);
  // Gives a number from 0 to n - 1.
  const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int run = 0; run < 50000; ++run) {
    std::string text;
    if (below(4) == 0) text += below(2) == 0 ? '-' : '+';
    // One number in three may have up to 59 digits, more than a double holds; the others have at
    // most 11. The fraction below is drawn the same way.
    const int whole = below(below(3) == 0 ? 60 : 12);
    for (int k = 0; k < whole; ++k) text += static_cast<char>('0' + below(10));
    if (below(2) == 0) {
      text += '.';
      const int fraction = below(below(3) == 0 ? 60 : 12);
      for (int k = 0; k < fraction; ++k) text += static_cast<char>('0' + below(10));
    }
    // Both digit runs can come out empty. The added 1 gives the text a digit, so "-." becomes
    // "-.1".
    if (text.find_first_of("0123456789") == std::string::npos) text += '1';
    // Exponents run from -60 to 59, with e and D equally likely.
    if (below(2) == 0) text += (below(2) == 0 ? "e" : "D") + std::to_string(below(120) - 60);
    expect_as_strtod(text);
  }
}

}  // namespace
