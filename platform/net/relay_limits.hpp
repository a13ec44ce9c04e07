#pragma once
// What the relay allows, each an option of flammikorn-relay.
#include <cstddef>
#include <cstdint>

#include "platform/net/token_bucket.hpp"

namespace platform::net {

struct RelayLimits {
  std::size_t max_message_bytes = 256;
  int messages_per_second = 20;  // control frames count as messages too
  int message_burst = 10;
  Millis first_message_ms = 10'000;
  int connections_per_minute = 20;           // per address (IPv6: per /64)
  std::size_t connections_per_address = 16;  // open at once, counted before the request is read
  int failed_joins_per_minute = 10;          // per address
  std::size_t rooms_per_address = 4;         // rooms an address hosts at once
  int seats = 2;
  std::size_t spectators = 8;  // per room
  std::size_t rooms = 1000;
  std::size_t connections = 4000;
  Millis room_idle_ms = 30 * 60'000;
  Millis room_age_ms = 12 * 3'600'000;
  Millis waiting_room_ms = 10 * 60'000;  // a room no guest has joined
  Millis away_grace_ms = 10 * 60'000;    // how long a seat may be away before it is gone
  // A room keeps its whole stream for rejoins and spectators up to this many
  // keys; past it, keys every seat confirmed are dropped and only resumes can
  // catch up.
  std::size_t stream_kept = 20'000;
  std::size_t send_queue_bytes = 64 * 1024;
  std::size_t addresses = 65536;     // addresses whose limits are remembered at once
  Millis quiet_hash_ms = 5'000;      // a member owing a hash this long is quiet
  Millis quiet_silence_ms = 25'000;  // and one that said nothing this long
};

}  // namespace platform::net
