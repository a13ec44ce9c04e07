#pragma once
// What the relay allows, each an option of flammikorn-relay.
#include <cstddef>
#include <cstdint>

#include "platform/net/token_bucket.hpp"

namespace platform::net {

struct RelayLimits {
  std::size_t max_message_bytes = 256;
  int messages_per_second = 20;
  int message_burst = 10;
  Millis first_message_ms = 10'000;
  int connections_per_minute = 20;  // per address
  int failed_joins_per_minute = 10;  // per address
  int seats = 2;
  std::size_t rooms = 1000;
  std::size_t connections = 4000;
  Millis room_idle_ms = 30 * 60'000;
  Millis room_age_ms = 12 * 3'600'000;
  Millis away_grace_ms = 10 * 60'000;  // how long a seat may be away before it is gone
  std::size_t stream_kept = 2048;      // keys a room keeps for a seat that has not seen them
  std::size_t send_queue_bytes = 64 * 1024;
  std::size_t addresses = 65536;  // addresses whose limits are remembered at once
};

}  // namespace platform::net
