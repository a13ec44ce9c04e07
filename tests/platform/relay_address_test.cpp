// Whom the relay counts a connection for, and what its log names of them.
#include "platform/net/relay_address.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::net {
namespace {

// Checks three functions on address texts: limit_key gives the key a client is counted under,
// log_prefix the shortened form for the log, and client_address the real client behind proxies. A
// /64 keeps the first four groups of an IPv6 address, so two hosts of one network share a key.
// Text that is no address gives an empty result, or "?" in the log.
TEST(RelayAddress, LimitsCountIPv4OneByOneAndIPv6ByItsSlash64) {
  const std::pair<const char*, const char*> kCases[] = {
      {"192.0.2.7", "192.0.2.7"},
      {"::ffff:192.0.2.7", "192.0.2.7"},  // an IPv4 client of a dual-stack socket
      {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::ffff", "2001:db8:1:2::/64"},
      {"[2001:db8:1:2::1]", "2001:db8:1:2::/64"},
      {" 10.0.0.1 ", "10.0.0.1"},
  };
  for (const auto& [address, key] : kCases) EXPECT_EQ(limit_key(address), key) << address;
  for (const char* bad : {"", "example.org", "10.0.0", "10.0.0.256", "2001:db8::1::2", "unknown"}) {
    EXPECT_FALSE(limit_key(bad)) << bad;
  }
}

TEST(RelayAddress, TheLogNamesNoMoreThanASlash24OrSlash48) {
  EXPECT_EQ(log_prefix("192.0.2.77"), "192.0.2.0/24");
  // 48 bits are the first three groups, so the log is coarser than the /64 used for counting.
  EXPECT_EQ(log_prefix("2001:db8:1:2:3:4:5:6"), "2001:db8:1::/48");
  EXPECT_EQ(log_prefix("nonsense"), "?");
}

// One connection as the relay sees it: the peer it comes from, the header values in order of
// arrival, and the client expected, which is empty if none can be told.
struct Forwarded {
  const char* name;
  const char* peer;
  std::vector<std::string_view> headers;
  std::optional<std::string> client;
};

TEST(RelayAddress, OnlyTrustedProxiesAreBelievedAndOnlyForWhatTheyAppended) {
  const std::vector<std::string> trusted = {"127.0.0.1", "10.9.0.1"};
  const Forwarded kCases[] = {
      {"no proxy: the header is the client's own", "192.0.2.1", {"198.51.100.1"}, "192.0.2.1"},
      {"a proxy appended the client", "127.0.0.1", {"192.0.2.1"}, "192.0.2.1"},
      {"the client's own entries before it", "127.0.0.1", {"6.6.6.6, 7.7.7.7, 192.0.2.1"}, "192.0.2.1"},
      {"two trusted proxies in a row", "127.0.0.1", {"6.6.6.6, 192.0.2.1, 10.9.0.1"}, "192.0.2.1"},
      {"several headers are one list", "127.0.0.1", {"6.6.6.6", "192.0.2.1"}, "192.0.2.1"},
      {"IPv6 as a proxy writes it", "127.0.0.1", {"[2001:db8::5]"}, "2001:db8::5"},
      {"a trusted proxy without the header", "127.0.0.1", {}, "127.0.0.1"},
      {"an entry that is no address", "127.0.0.1", {"6.6.6.6, unknown"}, std::nullopt},
      {"an empty entry", "127.0.0.1", {"192.0.2.1,"}, std::nullopt},
  };
  for (const Forwarded& c : kCases) EXPECT_EQ(client_address(c.peer, c.headers, trusted), c.client) << c.name;
  EXPECT_EQ(client_address("127.0.0.1", std::vector<std::string_view>{"192.0.2.1"}, {}), "127.0.0.1")
      << "without --trust-proxy nobody is believed";
}

}  // namespace
}  // namespace platform::net
