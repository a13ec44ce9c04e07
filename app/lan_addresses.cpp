/*
 * Finds the addresses under which this machine can be reached on its network and builds relay URLs
 * from a host and a port. lan_addresses turns each usable interface address into text and keeps it
 * if address_for_friend accepts it and it isn't listed yet.
 */
#include "app/lan_addresses.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>

namespace app {

bool address_for_friend(std::string_view address) {
  if (address.empty() || address == "0.0.0.0" || address == "::") return false;
  if (address.starts_with("127.") || address == "::1") return false;
  if (address.starts_with("169.254.") || address.starts_with("fe80:")) return false;  // link-local
  return true;
}

std::vector<std::string> lan_addresses() {
  std::vector<std::string> found;
  ifaddrs* list = nullptr;
  // A failed query gives an empty list, the same as having no network, so callers handle both
  // alike.
  if (getifaddrs(&list) != 0) return found;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) {
      continue;
    }
    // Large enough for both families, and zeroed: if inet_ntop fails, the text stays empty and
    // address_for_friend turns it down.
    char text[INET6_ADDRSTRLEN] = {};
    const int family = entry->ifa_addr->sa_family;
    if (family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
    } else if (family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr, text, sizeof text);
    } else {
      continue;
    }
    if (address_for_friend(text) && std::find(found.begin(), found.end(), text) == found.end()) found.emplace_back(text);
  }
  freeifaddrs(list);
  // IPv4 first: the shorter address to read out to a friend.
  std::stable_partition(found.begin(), found.end(), [](const std::string& a) { return a.find(':') == std::string::npos; });
  return found;
}

std::string relay_websocket_url(std::string_view host, unsigned port) {
  // Only IPv6 text holds a colon; without brackets its colons would run into the port's.
  const bool v6 = host.find(':') != std::string_view::npos;
  return "ws://" + (v6 ? "[" + std::string(host) + "]" : std::string(host)) + ":" + std::to_string(port);
}

}  // namespace app
