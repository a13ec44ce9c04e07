// A key's time from its X event's stamp, and where the stamp is not to be trusted.
#include "platform/sdl/x_key_time.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace {

using std::chrono::milliseconds;
using platform::SteadyTime;

TEST(XKeyTime, TheServersStampBecomesTheSteadyClocksTimeOrNothing) {
  struct Case {
    const char* what;
    long long now_ms;             // the steady clock's reading, since its epoch
    std::uint32_t stamp_ms;       // the X server's
    std::optional<long long> at;  // the key's time on the steady clock; none: when it is read
  };
  constexpr long long kWrap = 1LL << 32;
  const Case cases[] = {
      {"read as it comes", 5'000'000, 5'000'000, 5'000'000},
      {"read 518 ms late", 5'000'518, 5'000'000, 5'000'000},
      {"read 10 s late", 5'010'000, 5'000'000, 5'000'000},
      {"older than any stall: another clock", 5'010'001, 5'000'000, std::nullopt},
      {"from the future", 5'000'000, 5'000'001, std::nullopt},
      {"an event sent with no time (0)", 5'000'000, 0, std::nullopt},
      {"after the server's clock wrapped", 3 * kWrap + 200, 4'294'967'000U, 3 * kWrap - 296},
      {"the steady clock past 32 bits", 7 * kWrap + 50'000, 49'900, 7 * kWrap + 49'900},
  };
  for (const Case& c : cases) {
    const SteadyTime now{milliseconds(c.now_ms) + std::chrono::microseconds(700)};  // within the millisecond
    const auto at = platform::x_server_time(c.stamp_ms, now);
    ASSERT_EQ(at.has_value(), c.at.has_value()) << c.what;
    if (at) {
      EXPECT_EQ(at->time_since_epoch(), milliseconds(*c.at)) << c.what;
    }
  }
}

}  // namespace
