#pragma once
// Client addresses as the relay's limits and log see them: IPv6 counted by
// its /64 (one subscriber's share), logged by no more than /48; IPv4 counted
// one by one, logged by its /24.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform::net {

// The key an address's limits are counted under; null for text that is no address.
std::optional<std::string> limit_key(std::string_view address);
// What the log may name of an address: "192.0.2.0/24", "2001:db8:1::/48".
std::string log_prefix(std::string_view address);

// Whom a connection is from: behind proxies that `trusted` names (each an
// address), the last X-Forwarded-For entry a trusted proxy did not write
// itself; else the peer. Null when a trusted proxy sent nothing usable.
std::optional<std::string> client_address(std::string_view peer, std::span<const std::string_view> forwarded_for,
                                          std::span<const std::string> trusted);

bool same_address(std::string_view a, std::string_view b);

}  // namespace platform::net
