/*
 * Reads textual addresses into one canonical form, so that different spellings of an address give
 * the same limit key, log name and comparison. Each public function goes through parse(), and text
 * it rejects gives null, "?" or false instead of an exception. client_address() walks the
 * forwarded list backwards from the peer to the first hop that is not a listed proxy.
 */
#include "platform/net/relay_address.hpp"

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <vector>

namespace platform::net {
namespace {

namespace ip = boost::asio::ip;

std::optional<ip::address> parse(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // "[2001:db8::1]" as some proxies write it.
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  boost::system::error_code error;
  ip::address address = ip::make_address(std::string(text), error);
  if (error) return std::nullopt;
  // An IPv4 client of a dual-stack socket is that IPv4 address.
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = ip::make_address_v4(ip::v4_mapped, address.to_v6());
  }
  return address;
}

// Clears the bits after the prefix length: with 24 bits the IPv4 mask is 0xFFFFFF00, so a last
// byte of 77 becomes 0.
std::string prefix(const ip::address& address, unsigned v4_bits, unsigned v6_bits) {
  if (address.is_v4()) {
    // Shifting a 32-bit value by 32 is undefined, hence the separate case for zero bits.
    const std::uint32_t mask = v4_bits == 0 ? 0 : ~std::uint32_t{0} << (32 - v4_bits);
    return ip::address_v4(address.to_v4().to_uint() & mask).to_string() + "/" + std::to_string(v4_bits);
  }
  ip::address_v6::bytes_type bytes = address.to_v6().to_bytes();
  // Bit 0 is the top bit of byte 0: for a /48 the first bit cleared is 48, the 0x80 bit of byte 6.
  for (unsigned bit = v6_bits; bit < 128; ++bit) bytes[bit / 8] &= static_cast<unsigned char>(~(0x80u >> (bit % 8)));
  return ip::address_v6(bytes).to_string() + "/" + std::to_string(v6_bits);
}

}  // namespace

std::optional<std::string> limit_key(std::string_view text) {
  const std::optional<ip::address> address = parse(text);
  if (!address) return std::nullopt;
  return address->is_v4() ? address->to_string() : prefix(*address, 32, 64);
}

std::string log_prefix(std::string_view text) {
  const std::optional<ip::address> address = parse(text);
  return address ? prefix(*address, 24, 48) : "?";
}

bool same_address(std::string_view a, std::string_view b) {
  const auto first = parse(a);
  const auto second = parse(b);
  // Two texts that are no addresses do not count as the same address.
  return first && second && *first == *second;
}

std::optional<std::string> client_address(std::string_view peer, std::span<const std::string_view> forwarded_for,
                                          std::span<const std::string> trusted) {
  const auto is_trusted = [&](std::string_view address) {
    return std::any_of(trusted.begin(), trusted.end(), [&](const std::string& t) { return same_address(t, address); });
  };
  if (!parse(peer)) return std::nullopt;
  // A peer outside the list could write any header, so its own address counts and the header is
  // not read.
  if (!is_trusted(peer)) return parse(peer)->to_string();
  // Entries in the order the hops wrote them, several headers as one list.
  std::vector<std::string_view> entries;
  for (std::string_view header : forwarded_for) {
    while (true) {
      const std::size_t comma = header.find(',');
      // An empty entry, as in "A,,B", is kept; if the walk below reaches it, the result is null.
      entries.push_back(header.substr(0, comma));
      if (comma == std::string_view::npos) break;
      header.remove_prefix(comma + 1);
    }
  }
  // From the right: each trusted proxy appended the address it was reached from.
  std::string_view client = peer;
  // With the peer and B listed, "A, B" gives A. The walk stops at the first unlisted entry,
  // because what stands further left is whatever that client sent.
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    if (!parse(*entry)) return std::nullopt;
    client = *entry;
    if (!is_trusted(client)) break;
  }
  return parse(client)->to_string();
}

}  // namespace platform::net
