#pragma once
// The addresses by which a friend on the local network reaches a relay that
// listens on every address: never the loopback one, which on the friend's
// machine is the friend's own.
#include <string>
#include <string_view>
#include <vector>

namespace app {

// This machine's IPv4 and global IPv6 addresses that are up, loopback and link-local left out.
std::vector<std::string> lan_addresses();
// Whether an interface's address, in text, is one to tell the friend.
bool address_for_friend(std::string_view address);
// ws://HOST:PORT, with an IPv6 address in brackets.
std::string relay_websocket_url(std::string_view host, unsigned port);

}  // namespace app
