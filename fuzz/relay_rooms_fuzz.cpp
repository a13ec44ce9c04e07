// The relay's rooms as a sequence of connections, messages, losses and clock
// steps. Sequence numbers only grow on every connection, nothing reaches a
// connection that is closed or is no member, and memory stays within the limits.
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_bytes.hpp"
#include "platform/net/relay_core.hpp"

namespace {

using namespace platform::net;

// Low enough for a short input to reach: the target draws on six addresses where four are allowed,
// and a single clock step can pass room_idle_ms or room_age_ms.
RelayLimits small_limits() {
  RelayLimits limits;
  limits.messages_per_second = 5;
  limits.message_burst = 3;
  limits.first_message_ms = 1000;
  limits.connections_per_minute = 6;
  limits.failed_joins_per_minute = 4;
  limits.rooms = 4;
  limits.connections = 16;
  limits.addresses = 4;
  limits.room_idle_ms = 20'000;
  limits.room_age_ms = 60'000;
  limits.away_grace_ms = 5000;
  limits.stream_kept = 16;
  limits.spectators = 2;
  limits.rooms_per_address = 2;
  limits.send_queue_bytes = 256;
  return limits;
}

// Takes the core's output and checks it against what has happened so far. The target and close()
// keep open up to date; members is filled from the room and resumed messages that pass through
// send().
struct Harness : RelayOutput {
  void send(ConnectionId id, std::string_view text) override {
    if (!open.contains(id)) std::abort();  // a closed or never-opened connection
    const auto message = parse_message(text);
    if (!message) std::abort();  // the relay speaks only its own language
    if (const auto* room = std::get_if<RoomMessage>(&*message)) {
      members[id] = std::string(room->code.view());
      codes.insert(members[id]);
      tokens.push_back(std::string(room->token.view()));
    }
    // The room is the one named in the last resume command that message() built for this
    // connection.
    if (std::get_if<ResumedMessage>(&*message)) members[id] = resuming[id];
    if (const auto* key = std::get_if<StreamMessage>(&*message)) {
      if (!members.contains(id)) std::abort();
      // Applies only while a member's message is being received: a key sent then must stay in that
      // member's room.
      if (speaker && members.at(id) != members[*speaker]) std::abort();  // another room's key
      // Strictly greater: last_seq starts at 0, so a connection's first key needs seq 1 or more,
      // and a repeat aborts.
      if (key->seq <= last_seq[id]) std::abort();
      last_seq[id] = key->seq;
    }
    if (std::get_if<PeerHashMessage>(&*message) || std::get_if<PeerMessage>(&*message)) {
      if (!members.contains(id)) std::abort();
    }
  }
  // Now and then a reader that has not read, so that catching up waits for drained().
  std::size_t backlog(ConnectionId id) const override { return id % 3 == 0 ? 200 : 0; }
  void close(ConnectionId id, CloseCode) override {
    if (!open.erase(id)) std::abort();
  }

  std::set<ConnectionId> open;
  std::map<ConnectionId, std::string> members;
  std::map<ConnectionId, std::string> resuming;
  std::map<ConnectionId, std::uint64_t> last_seq;
  std::optional<ConnectionId> speaker;
  // Codes and tokens are never removed, so later commands can also name rooms that may have ended.
  std::set<std::string> codes;
  std::vector<std::string> tokens;
};

// Copies the item the next byte selects; an empty container gives the fallback and uses up no
// byte.
template <typename Items, typename Item = typename Items::value_type>
Item pick(fuzz::FuzzBytes& bytes, const Items& items, Item fallback) {
  if (items.empty()) return fallback;
  auto it = items.begin();
  std::advance(it, bytes.byte() % items.size());
  return *it;
}

// Eight of the nine cases build a command, using codes and tokens the core has handed out where
// there are any, since random bytes would hardly ever name an existing room. The ninth is raw
// text.
std::string message(fuzz::FuzzBytes& bytes, Harness& harness, ConnectionId id) {
  const auto small = [&] { return std::to_string(bytes.byte() % 24); };
  switch (bytes.byte() % 9) {
    case 0:
      return "host " + std::string(bytes.byte() % 2 ? "d" : "e") + " " + small();
    case 1:
      return "join " + pick(bytes, harness.codes, std::string("AAAAAA")) + " " + (bytes.byte() % 4 ? "d" : "e");
    case 6:
      return "watch " + pick(bytes, harness.codes, std::string("AAAAAA")) + " " + (bytes.byte() % 4 ? "d" : "e");
    case 7:
      return bytes.byte() % 2 ? "bye" : "ping " + small();
    case 2: {
      const std::string code = pick(bytes, harness.codes, std::string("AAAAAA"));
      harness.resuming[id] = code;
      return "resume " + code + " " + pick(bytes, harness.tokens, std::string("ff")) + " " + small();
    }
    case 3:
      return "key " + small() + " " + small() + " " + small();
    case 4:
      return "hash " + small() + " " + small();
    default:
      return bytes.text(300);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzBytes bytes(data, size);
  const RelayLimits limits = small_limits();
  Harness harness;
  std::uint64_t random = 0;
  // Random values come from the input, so a run repeats exactly. Without the + 1, a state of 0
  // would stay 0 once the bytes are used up and read as zero.
  RelayCore core(limits, harness, [&] { return random = random * 6364136223846793005ull + bytes.byte() + 1; });
  Millis now = 0;
  ConnectionId next = 1;
  while (!bytes.empty()) {
    const std::uint8_t op = bytes.byte();
    // With nothing open this is the next unused id, so the core is also called for a connection it
    // does not know.
    const ConnectionId someone = harness.open.empty() ? next : pick(bytes, harness.open, ConnectionId{0});
    switch (op % 7) {
      case 5:
        core.drained(someone, now);
        break;
      case 6:
        core.control_frame(someone, now);
        break;
      case 0: {
        const std::string address = "10.0.0." + std::to_string(bytes.byte() % 6);
        // The id enters open only once the core has accepted it, so a send or close for it during
        // this call aborts. A refused id is not used again.
        if (core.open(next, address, now)) harness.open.insert(next);
        ++next;
        break;
      }
      case 1:
      case 2: {
        const std::string text = message(bytes, harness, someone);
        harness.speaker = harness.members.contains(someone) ? std::optional(someone) : std::nullopt;
        core.receive(someone, text, now);
        harness.speaker.reset();
        break;
      }
      case 3:
        // Erased first, so that anything sent to the lost connection during the call aborts.
        if (harness.open.erase(someone)) core.lost(someone, now);
        break;
      default:
        now += bytes.byte() % 2 ? bytes.byte() * 100 : bytes.byte() * 1000;
        if (core.next_deadline() && *core.next_deadline() <= now) core.advance(now);
        break;
    }
    // A member that is no longer open has no room any more either.
    for (auto it = harness.members.begin(); it != harness.members.end();) {
      // Done after the operation and not in close(), because send() may still look up the
      // speaker's room until then.
      it = harness.open.contains(it->first) ? std::next(it) : harness.members.erase(it);
    }
    // The connection count must match the harness exactly; the others are upper bounds, for
    // instance 64 stream keys with 4 rooms of 16.
    const RelayCounts counts = core.counts();
    if (counts.rooms > limits.rooms || counts.connections > limits.connections || counts.addresses > limits.addresses ||
        counts.stream_keys > counts.rooms * limits.stream_kept || counts.connections != harness.open.size()) {
      std::abort();
    }
  }
  return 0;
}
