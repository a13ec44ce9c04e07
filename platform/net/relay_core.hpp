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
#include <queue>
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
  normal = 1000,      // the room is over, a bye, or the seat was taken over by a newer connection
  going_away = 1001,  // the relay stops
  protocol = 1002,    // a frame against the WebSocket rules
  policy = 1008,      // a malformed or unexpected message, silence, a flood
  too_big = 1009,     // a message over the limit
  try_later = 1013,   // a limit of connections, rooms or failed joins
};

class RelayOutput {
 public:
  virtual ~RelayOutput() = default;
  virtual void send(ConnectionId connection, std::string_view text) = 0;
  // The core has forgotten the connection when this is called.
  virtual void close(ConnectionId connection, CloseCode code) = 0;
  // Bytes sent to the connection that it has not read yet; a catch-up waits while there are many.
  virtual std::size_t backlog(ConnectionId) const { return 0; }
  // A join or a message was refused, or a connection cut, for the log: `what` names the kind.
  virtual void refused(ConnectionId, std::string_view /*what*/) {}
};

// What the relay counts, for its log and the benchmarks.
struct RelayCounts {
  std::size_t rooms = 0;
  std::size_t connections = 0;
  std::size_t addresses = 0;
  std::size_t stream_keys = 0;  // kept in all rooms together
  std::size_t spectators = 0;
};

class RelayCore {
 public:
  // `random` gives the room codes and resume tokens.
  RelayCore(const RelayLimits& limits, RelayOutput& output, std::function<std::uint64_t()> random);

  // A new connection from `address` (already cut to the prefix its limits count by);
  // false (and nothing kept) when a limit refuses it.
  bool open(ConnectionId connection, std::string_view address, Millis now);
  void receive(ConnectionId connection, std::string_view text, Millis now);
  // A control frame or an empty fragment: it costs a message of the rate, like any other.
  void control_frame(ConnectionId connection, Millis now);
  // The connection has read what was sent to it: a catch-up goes on.
  void drained(ConnectionId connection, Millis now);
  // The transport lost the connection.
  void lost(ConnectionId connection, Millis now);
  // Ends what has expired by `now`.
  void advance(Millis now);
  // When advance() has something to do next, at the latest; null when nothing waits.
  std::optional<Millis> next_deadline() const;

  RelayCounts counts() const;
  const RelayLimits& limits() const { return limits_; }

 private:
  // Eight bytes a key, since a room keeps its whole stream.
  struct StreamKey {
    std::uint32_t key;
    std::uint32_t delay_and_seat;  // delay in ms << 5 | seat
    std::uint32_t delay_ms() const { return delay_and_seat >> 5; }
    std::uint8_t seat() const { return static_cast<std::uint8_t>(delay_and_seat & 31); }
  };
  struct Seat {
    Word token;
    std::optional<ConnectionId> connection;
    Millis away_since = 0;
    bool gone = false;              // left, or away too long: free for a join, no resume
    std::uint64_t last_key_id = 0;  // keys at or below it were taken already
    std::uint64_t seen = 0;         // the last seq its client confirmed with a hash
    std::optional<HashMessage> last_hash;
    std::optional<Millis> owes_since;  // a key sent to it that it has not confirmed yet, since
    bool quiet = false;
  };
  struct Spectator {
    Word token;
    std::optional<ConnectionId> connection;
    std::uint64_t seen = 0;
  };
  struct Room {
    RoomCode code;
    Word id;
    std::uint8_t flags = 0;
    Millis created = 0;
    Millis active = 0;
    std::string host_address;
    bool guest_came = false;
    std::vector<Seat> seats;
    std::vector<Spectator> spectators;
    std::deque<StreamKey> stream;  // seq first_seq onwards
    std::uint64_t first_seq = 1;
    std::uint64_t next_seq() const { return first_seq + stream.size(); }
  };
  struct Connection {
    std::string address;
    Millis opened = 0;
    Millis heard = 0;
    TokenBucket messages;
    std::optional<RoomCode> room;    // once a member or spectator
    std::uint8_t seat = 0;           // kSpectatorSeat for a spectator
    std::size_t spectator = 0;       // its place among the room's spectators
    std::uint64_t next_to_send = 1;  // the stream's seqs before it were sent to it
    bool status_owed = false;        // presence or hashes changed while it caught up
    std::optional<Millis> check_at;  // when its quiet check is due
  };
  struct Address {
    std::size_t open = 0;
    std::size_t rooms = 0;
    TokenBucket connections;
    TokenBucket failed_joins;
  };
  struct CodeHash {
    std::size_t operator()(const RoomCode& code) const { return std::hash<std::string_view>{}(code.view()); }
  };
  struct Check {
    Millis when;
    ConnectionId connection;
    bool operator>(const Check& other) const { return when > other.when; }
  };

  void first_message(ConnectionId id, Connection& connection, const Message& message, Millis now);
  void host(ConnectionId id, Connection& connection, const HostMessage& message, Millis now);
  // Null (and the visitor refused) unless the room is there and plays the same version.
  Room* room_to_enter(ConnectionId id, Connection& connection, const RoomCode& code, const Word& version, Millis now);
  void join(ConnectionId id, Connection& connection, const JoinMessage& message, Millis now);
  void watch(ConnectionId id, Connection& connection, const WatchMessage& message, Millis now);
  void resume(ConnectionId id, Connection& connection, const ResumeMessage& message, Millis now);
  void resume_watching(ConnectionId id, Connection& connection, Room& room, std::size_t place, std::uint64_t last_seq,
                       Millis now);
  void member_message(ConnectionId id, Connection& connection, const Message& message, Millis now);
  void key(Room& room, std::uint8_t seat, const KeyMessage& message, Millis now);
  bool hash(Room& room, Connection& connection, const HashMessage& message, Millis now);
  void bye(ConnectionId id, Connection& connection, Millis now);
  void heard(Room& room, Connection& connection, Millis now);

  // A join or a watch: the history's length, the room, then what welcome() sends from the first key on.
  void enter(ConnectionId id, Connection& connection, Room& room, const RoomMessage& message);
  // What a connection entering the room hears: its peers, then the history from `from` on (its length
  // first when `tell_history`).
  void welcome(ConnectionId id, Connection& connection, Room& room, std::uint64_t from, bool tell_history);
  void send_status(ConnectionId id, const Room& room, std::uint8_t own_seat);
  void catch_up(ConnectionId id, Connection& connection, const Room& room);

  void refuse(ConnectionId id, Refusal reason, Millis now, std::optional<Word> detail = std::nullopt);
  void failed_join(ConnectionId id, Connection& connection, Refusal reason, Millis now);
  void close(ConnectionId id, CloseCode code, Millis now, std::string_view why);
  void forget(ConnectionId id, Millis now);
  void forget_idle_addresses(Millis now);
  void sweep(Millis now);
  void end_room(const RoomCode& code, Millis now);
  void announce(Room& room, std::uint8_t seat, Presence presence);
  void send_to_members(const Room& room, const Message& message, std::optional<std::uint8_t> except = {});
  void send_stream(const Room& room);
  void send(ConnectionId id, const Message& message);
  void trim(Room& room, Millis now);
  void check_quiet(ConnectionId id, Millis when);
  void run_checks(Millis now);
  Word new_token();
  std::optional<RoomCode> new_code();
  void soon(Millis when);

  RelayLimits limits_;
  RelayOutput& output_;
  std::function<std::uint64_t()> random_;
  std::unordered_map<ConnectionId, Connection> connections_;
  std::unordered_map<std::string, Address> addresses_;
  std::unordered_map<RoomCode, Room, CodeHash> rooms_;
  std::optional<Millis> sweep_at_;
  // Quiet checks, one due per member connection; an entry whose time is not its connection's check_at is stale.
  std::priority_queue<Check, std::vector<Check>, std::greater<>> checks_;
};

}  // namespace platform::net
