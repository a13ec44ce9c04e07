#include "console/number_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace {

using console::NumberText;

// The C library's printf is the yardstick: the same text for every float.
std::string printed(const char* format, int precision, float x) {
  char text[512];
  std::snprintf(text, sizeof text, format, precision, static_cast<double>(x));
  return text;
}

void expect_as_printf(float x) {
  for (const int decimals : {0, 1, 6, NumberText::kMostDecimals}) {
    const NumberText text = NumberText::fixed(x, decimals);
    ASSERT_EQ(text.view(), printed("%.*f", decimals, x)) << std::hexfloat << x << " with " << decimals << " decimals";
  }
  for (const int digits : {1, 2, 7, NumberText::kMostDigits}) {
    const NumberText text = NumberText::general(x, digits);
    ASSERT_EQ(text.view(), printed("%.*g", digits, x)) << std::hexfloat << x << " with " << digits << " digits";
  }
}

TEST(NumberTextTest, EdgesAreWrittenAsPrintfWritesThem) {
  const float inf = std::numeric_limits<float>::infinity();
  const float cases[] = {
      0.0F, -0.0F, 0.5F, 1.5F, 2.5F, -2.5F,          // halves go to the even digit
      0.125F, 1234567.5F, 9999999.5F, 99999.99F,     // a tie at the 7th digit, a carry to a new digit
      0.0001F, 0.00001F, 1e16F, 1e7F, 9999999.0F,    // where %g turns to the exponent
      std::numeric_limits<float>::max(), std::numeric_limits<float>::min(),
      std::numeric_limits<float>::denorm_min(), inf, -inf, std::nanf(""), -std::nanf(""),
  };
  for (const float x : cases) expect_as_printf(x);
}

TEST(NumberTextTest, EveryKindOfFloatIsWrittenAsPrintfWritesIt) {
  std::mt19937 random(27);
  for (int i = 0; i < 100000; ++i) expect_as_printf(std::bit_cast<float>(static_cast<std::uint32_t>(random())));
  for (int n = 0; n < 20000; ++n) {  // the game's own kind of numbers, and decimals that are no floats
    expect_as_printf(static_cast<float>(n) + 0.5F);
    expect_as_printf(static_cast<float>(n) / 1000);
  }
}

}  // namespace
