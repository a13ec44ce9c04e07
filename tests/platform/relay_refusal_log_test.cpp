// The relay's log of refusals: a line per kind a minute, with counts.
#include "platform/net/relay_refusal_log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::net {
namespace {

TEST(RefusalLog, OneLineAKindAMinuteWithTheCountAndThePrefix) {
  std::vector<std::string> lines;
  RefusalLog log([&](const std::string& line) { lines.push_back(line); });
  Millis now = 0;
  log.count("unknown", "192.0.2.0/24", now);
  ASSERT_EQ(lines, std::vector<std::string>{"refused unknown: 1 in the last minute, latest from 192.0.2.0/24"})
      << "the first at once";
  for (int i = 0; i < 500; ++i) log.count("unknown", "198.51.100.0/24", now += 10);
  log.count("limit", "10.0.0.0/24", now);
  EXPECT_EQ(lines.size(), 2u) << "another kind is not held back by the first";
  ASSERT_TRUE(log.next_flush());
  EXPECT_EQ(*log.next_flush(), 60'000);
  log.flush(59'999);
  EXPECT_EQ(lines.size(), 2u);
  log.flush(60'000);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines.back(), "refused unknown: 500 in the last minute, latest from 198.51.100.0/24");
  log.flush(200'000);
  EXPECT_EQ(lines.size(), 3u) << "nothing more was counted";
  EXPECT_FALSE(log.next_flush()) << "a quiet log sets no timer";
  log.count("unknown", "192.0.2.0/24", 200'001);
  EXPECT_EQ(lines.size(), 4u) << "after a quiet minute, at once again";
}

}  // namespace
}  // namespace platform::net
