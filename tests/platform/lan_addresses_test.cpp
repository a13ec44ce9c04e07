// The addresses --listen tells the friend, and the relay's address made of one.
#include "app/lan_addresses.hpp"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(LanAddresses, OnlyThoseAFriendCanReach) {
  // Loopback, unspecified and link-local addresses are left out, in IPv4 and IPv6 alike, and so is
  // an empty text.
  const std::pair<const char*, bool> kCases[] = {
      {"192.168.1.20", true}, {"10.0.0.7", true},     {"2001:db8::5", true}, {"127.0.0.1", false},
      {"127.1.2.3", false},   {"::1", false},         {"0.0.0.0", false},    {"::", false},
      {"169.254.3.4", false}, {"fe80::1", false},     {"", false},
  };
  for (const auto& [address, shown] : kCases) EXPECT_EQ(address_for_friend(address), shown) << address;
  // The machine's real addresses vary, so only the filter's rule is checked; an empty list passes.
  for (const std::string& address : lan_addresses()) EXPECT_TRUE(address_for_friend(address)) << address;
}

// IPv6 addresses contain colons themselves, so without brackets the port could not be told apart.
TEST(LanAddresses, RelayUrlsBracketIpv6) {
  EXPECT_EQ(relay_websocket_url("192.168.1.20", 8765), "ws://192.168.1.20:8765");
  EXPECT_EQ(relay_websocket_url("2001:db8::5", 8765), "ws://[2001:db8::5]:8765");
}

}  // namespace
}  // namespace app
