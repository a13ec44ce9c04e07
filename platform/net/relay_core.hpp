#pragma once
// The relay's rooms, without any networking: connections come and go, send
// messages and are answered through an output the transport implements. Each
// room has one numbered stream of keys that goes to every member, the
// sender's own keys included. The relay never looks into a key, and runs no
// game code. Time comes from the caller, so that tests and fuzzing step it.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/net/message.hpp"
#include "platform/net/relay_limits.hpp"
#include "platform/net/token_bucket.hpp"

namespace platform::net {

using ConnectionId = std::uint64_t;

// The WebSocket close codes the relay uses.
enum class CloseCode : std::uint16_t {
  normal = 1000,     // the room is over, or the seat was taken over by a resumed connection
  policy = 1008,     // a malformed or unexpected message, silence, a flood
  too_big = 1009,    // a message over the limit
  try_later = 1013,  // a limit of connections, rooms or failed joins
};

class RelayOutput {
 public:
  virtual ~RelayOutput() = default;
  virtual void send(ConnectionId connection, std::string_view text) = 0;
  // The core has forgotten the connection when this is called.
  virtual void close(ConnectionId connection, CloseCode code) = 0;
};

// What the relay counts, for its log and the benchmarks.
struct RelayCounts {
  std::size_t rooms = 0;
  std::size_t connections = 0;
  std::size_t addresses = 0;
  std::size_t stream_keys = 0;  // kept in all rooms together
};

class RelayCore {
 public:
  // `random` gives the room codes and resume tokens.
  RelayCore(const RelayLimits& limits, RelayOutput& output, std::function<std::uint64_t()> random);

  // A new connection from `address`; false (and nothing kept) when a limit refuses it.
  bool open(ConnectionId connection, std::string_view address, Millis now);
  void receive(ConnectionId connection, std::string_view text, Millis now);
  // The transport lost the connection.
  void lost(ConnectionId connection, Millis now);
  // Ends what has expired by `now`.
  void advance(Millis now);
  // When advance() has something to do next, at the latest; null when nothing waits.
  std::optional<Millis> next_deadline() const { return deadline_; }

  RelayCounts counts() const;
  const RelayLimits& limits() const { return limits_; }

 private:
  struct StreamKey {
    std::uint32_t delay_ms;
    std::uint32_t key;
    std::uint8_t seat;
  };
  struct Seat {
    Word token;
    std::optional<ConnectionId> connection;
    Millis away_since = 0;
    bool gone = false;
    std::uint64_t last_key_id = 0;  // keys at or below it were taken already
    std::uint64_t seen = 0;         // the last seq its client confirmed with a hash
    std::optional<HashMessage> last_hash;
  };
  struct Room {
    RoomCode code;
    Word id;
    std::uint8_t flags = 0;
    Millis created = 0;
    Millis active = 0;
    std::vector<Seat> seats;
    std::deque<StreamKey> stream;  // seq first_seq onwards
    std::uint64_t first_seq = 1;
    std::uint64_t next_seq() const { return first_seq + stream.size(); }
  };
  struct Connection {
    std::string address;
    Millis opened = 0;
    TokenBucket messages;
    std::optional<RoomCode> room;  // once a member
    std::uint8_t seat = 0;
  };
  struct Address {
    std::size_t open = 0;
    TokenBucket connections;
    TokenBucket failed_joins;
  };
  struct CodeHash {
    std::size_t operator()(const RoomCode& code) const { return std::hash<std::string_view>{}(code.view()); }
  };

  static Seat seated(const Word& token, ConnectionId id);
  void first_message(ConnectionId id, Connection& connection, const Message& message, Millis now);
  void host(ConnectionId id, Connection& connection, const HostMessage& message, Millis now);
  void join(ConnectionId id, Connection& connection, const JoinMessage& message, Millis now);
  void resume(ConnectionId id, Connection& connection, const ResumeMessage& message, Millis now);
  void member_message(ConnectionId id, Connection& connection, const Message& message, Millis now);
  void key(Room& room, std::uint8_t seat, const KeyMessage& message, Millis now);
  bool hash(Room& room, std::uint8_t seat, const HashMessage& message);

  void refuse(ConnectionId id, Refusal reason, Millis now, std::optional<Word> detail = std::nullopt);
  void failed_join(ConnectionId id, Connection& connection, Refusal reason, Millis now);
  void close(ConnectionId id, CloseCode code, Millis now);
  void forget(ConnectionId id, Millis now);
  void forget_idle_addresses(Millis now);
  void end_room(const RoomCode& code, Millis now);
  void announce(Room& room, std::uint8_t seat, Presence presence);
  void send_to_members(const Room& room, const Message& message, std::optional<std::uint8_t> except = {});
  void send(ConnectionId id, const Message& message);
  void trim(Room& room);
  Word new_token();
  std::optional<RoomCode> new_code();
  void soon(Millis when);

  RelayLimits limits_;
  RelayOutput& output_;
  std::function<std::uint64_t()> random_;
  std::unordered_map<ConnectionId, Connection> connections_;
  std::unordered_map<std::string, Address> addresses_;
  std::unordered_map<RoomCode, Room, CodeHash> rooms_;
  std::optional<Millis> deadline_;
};

}  // namespace platform::net
