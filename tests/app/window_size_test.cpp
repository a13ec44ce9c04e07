// The window's size from the command line.
#include "app/window_size.hpp"

#include <gtest/gtest.h>

namespace {

TEST(WindowSize, TwoWholeNumbersWithinTheLimits) {
  // A width of 0 can stand for a refusal because sizes below 320x200 are refused anyway.
  struct Case {
    const char* text;
    int width, height;  // 0 for a text that is refused
  };
  // Both limits are themselves allowed, and one step past each is refused. Leading zeros are read
  // as plain decimal: 0640x0400 is 640x400. Signs, spaces, a capital X and trailing text refuse
  // the whole text, as does a width too large for an int.
  const Case cases[] = {
      {"960x720", 960, 720},     {"640x400", 640, 400},   {"320x200", 320, 200},  {"7680x4320", 7680, 4320},
      {"0640x0400", 640, 400},   {"319x200", 0, 0},       {"320x199", 0, 0},      {"7681x4320", 0, 0},
      {"7680x4321", 0, 0},       {"960", 0, 0},           {"960x", 0, 0},         {"x720", 0, 0},
      {"960X720", 0, 0},         {"960x720x3", 0, 0},     {"+960x720", 0, 0},     {"960x-720", 0, 0},
      {" 960x720", 0, 0},        {"960x720 ", 0, 0},      {"960.5x720", 0, 0},    {"99999999999x720", 0, 0},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    const auto size = app::window_size_from(c.text);
    if (c.width == 0) {
      EXPECT_FALSE(size) << c.text;
    } else {
      // Stops the test on a refusal, because the next lines read through the optional.
      ASSERT_TRUE(size) << c.text;
      EXPECT_EQ(size->width, c.width) << c.text;
      EXPECT_EQ(size->height, c.height) << c.text;
    }
  }
}

}  // namespace
