/*
 * Runs the relay's rooms without doing any input or output itself: the caller reports connections,
 * messages and the time, and replies leave through output_. A connection starts outside a room,
 * and its first real message hosts, joins, watches or resumes one. Keys from the seats are then
 * put into one numbered stream per room, which each member gets in order at its own pace, while
 * hashes coming back confirm how far a seat has played. Seats and spectators outlive their
 * connections, so a token can take a place up again. Time moves on only through the `now`
 * arguments; the caller runs advance() when next_deadline() is due.
 */
#include "platform/net/relay_core.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace platform::net {
namespace {

constexpr Millis kMinute = 60'000;
constexpr Millis kCheckGrain = 1000;

// Joins several lambdas into one visitor, so that std::visit picks the handler by message type; a
// generic `const auto&` handler takes the types without one of their own.
template <typename... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace

RelayCore::RelayCore(const RelayLimits& limits, RelayOutput& output, std::function<std::uint64_t()> random)
    : limits_(limits), output_(output), random_(std::move(random)) {}

// False means the connection was not taken in, and nothing is kept under its id. The address's
// entry may stay, since its buckets must remember earlier attempts.
bool RelayCore::open(ConnectionId id, std::string_view address, Millis now) {
  if (connections_.size() >= limits_.connections || connections_.contains(id)) return false;
  auto known = addresses_.find(std::string(address));
  if (known == addresses_.end()) {
    // Idle entries are cleared only when the table is full; if none can go, a new address is
    // turned away.
    if (addresses_.size() >= limits_.addresses) forget_idle_addresses(now);
    if (addresses_.size() >= limits_.addresses) return false;
    known =
        addresses_
            .emplace(
                std::string(address),
                Address{0, 0, TokenBucket(limits_.connections_per_minute, limits_.connections_per_minute, kMinute, now),
                        TokenBucket(limits_.failed_joins_per_minute, limits_.failed_joins_per_minute, kMinute, now)})
            .first;
  }
  if (known->second.open >= limits_.connections_per_address) return false;
  // Asked after the count of open connections, so an address at that cap does not use up its rate
  // as well.
  if (!known->second.connections.take(now)) return false;
  ++known->second.open;
  Connection connection;
  connection.address = std::string(address);
  connection.opened = now;
  connection.heard = now;
  connection.messages = TokenBucket(limits_.message_burst, limits_.messages_per_second, 1000, now);
  connections_.emplace(id, std::move(connection));
  // Wakes the sweep when this connection must have entered a room.
  soon(now + limits_.first_message_ms);
  return true;
}

void RelayCore::receive(ConnectionId id, std::string_view text, Millis now) {
  const auto found = connections_.find(id);
  if (found == connections_.end()) return;
  Connection& connection = found->second;
  if (text.size() > limits_.max_message_bytes) return close(id, CloseCode::too_big, now, "too-big");
  // Parsed before the bucket is asked, because only then is it known whether this is a member's
  // hash. Malformed text still pays for itself.
  const std::optional<Message> message = parse_message(text);
  // Hashes are bounded by the stream (each seq once, in order), so only the rest is rate-limited.
  const bool hash = connection.room && message && std::holds_alternative<HashMessage>(*message);
  if (!hash && !connection.messages.take(now)) return close(id, CloseCode::policy, now, "flood");
  if (!message) return close(id, CloseCode::policy, now, "malformed");
  if (const auto* ping = std::get_if<PingMessage>(&*message)) send(id, PongMessage{ping->number});
  // Outside a room a ping is answered but does not count as the first message, so it does not put
  // off the deadline for one.
  const bool keep_alive =
      std::holds_alternative<PingMessage>(*message) || std::holds_alternative<PongMessage>(*message);
  if (connection.room) {
    Room& room = rooms_.at(*connection.room);
    // Comes first, so that a seat marked quiet is announced as back before its message takes
    // effect. member_message() may close the connection and erase it, so `connection` must not be
    // used after that call.
    heard(room, connection, now);
    if (!keep_alive) member_message(id, connection, *message, now);
  } else if (!keep_alive) {
    first_message(id, connection, *message, now);
  }
}

// Control frames draw on the same bucket as messages, so the two together stay within one rate.
void RelayCore::control_frame(ConnectionId id, Millis now) {
  const auto found = connections_.find(id);
  if (found != connections_.end() && !found->second.messages.take(now)) {
    close(id, CloseCode::policy, now, "control-flood");
  }
}

// The reader's queue has room again: the next part of the history goes out, or the status held
// back during it.
void RelayCore::drained(ConnectionId id, Millis) {
  const auto found = connections_.find(id);
  if (found == connections_.end() || !found->second.room) return;
  Connection& connection = found->second;
  const Room& room = rooms_.at(*connection.room);
  if (connection.next_to_send < room.next_seq() || connection.status_owed) catch_up(id, connection, room);
}

void RelayCore::first_message(ConnectionId id, Connection& connection, const Message& message, Millis now) {
  std::visit(Overloaded{
                 [&](const HostMessage& m) { host(id, connection, m, now); },
                 [&](const JoinMessage& m) { join(id, connection, m, now); },
                 [&](const WatchMessage& m) { watch(id, connection, m, now); },
                 [&](const ResumeMessage& m) { resume(id, connection, m, now); },
                 [&](const auto&) { close(id, CloseCode::policy, now, "unexpected"); },
             },
             message);
}

void RelayCore::host(ConnectionId id, Connection& connection, const HostMessage& message, Millis now) {
  Address& address = addresses_.at(connection.address);
  // Both limits are checked before anything is created, so a refusal leaves no half-made room
  // behind.
  if (address.rooms >= limits_.rooms_per_address) return refuse(id, Refusal::limit, now);
  const std::optional<RoomCode> code = rooms_.size() < limits_.rooms ? new_code() : std::nullopt;
  if (!code) return refuse(id, Refusal::limit, now);
  Room room;
  room.code = *code;
  room.id = message.id;
  room.flags = message.flags;
  room.created = now;
  room.active = now;
  // Kept in the room because the host's connection may be gone when end_room() lowers this
  // address's count of rooms.
  room.host_address = connection.address;
  room.seats.emplace_back();
  room.seats.front().token = new_token();
  room.seats.front().connection = id;
  // Copied out before the room is moved into the map.
  const Word token = room.seats.front().token;
  rooms_.emplace(*code, std::move(room));
  ++address.rooms;
  connection.room = *code;
  connection.seat = 1;
  send(id, RoomMessage{*code, 1, token, message.flags});
  check_quiet(id, now + limits_.quiet_silence_ms);
  // The earliest moment at which sweep() could have to end this room.
  soon(now + std::min({limits_.room_idle_ms, limits_.room_age_ms, limits_.waiting_room_ms}));
}

// Finds the room for a newcomer, or refuses and returns null. After null the connection has been
// closed and erased, so the caller must return without touching it.
RelayCore::Room* RelayCore::room_to_enter(ConnectionId id, Connection& connection, const RoomCode& code,
                                          const Word& version, Millis now) {
  Address& address = addresses_.at(connection.address);
  // Only looks at the bucket: a join that succeeds costs nothing, one that fails takes from it.
  if (!address.failed_joins.available(now)) {
    refuse(id, Refusal::limit, now);
    return nullptr;
  }
  const auto found = rooms_.find(code);
  if (found == rooms_.end()) {
    failed_join(id, connection, Refusal::unknown, now);
    return nullptr;
  }
  Room& room = found->second;
  if (!(room.id == version)) {
    // Taken directly and not through failed_join(), since this refusal also carries the room's
    // version.
    address.failed_joins.take(now);
    // Both sides learn which versions met, so that the host can say so too.
    send_to_members(room, VisitorMessage{version});
    refuse(id, Refusal::version, now, room.id);
    return nullptr;
  }
  // Past the kept stream's bound nobody new can catch up from the start.
  if (room.first_seq > 1) {
    refuse(id, Refusal::gone, now);
    return nullptr;
  }
  return &room;
}

void RelayCore::join(ConnectionId id, Connection& connection, const JoinMessage& message, Millis now) {
  Room* const entered = room_to_enter(id, connection, message.code, message.id, now);
  if (entered == nullptr) return;
  Room& room = *entered;
  // The lowest seat nobody holds: its player left, was cut, or never got going.
  auto free = std::find_if(room.seats.begin(), room.seats.end(), [](const Seat& seat) { return !seat.connection; });
  if (free == room.seats.end()) {
    if (room.seats.size() >= static_cast<std::size_t>(std::clamp<int>(limits_.seats, 1, kMaxSeat))) {
      return failed_join(id, connection, Refusal::full, now);
    }
    room.seats.emplace_back();
    free = std::prev(room.seats.end());
  }
  *free = Seat{};
  // The seat was reset just above, so the former holder's token matches nothing any more and its
  // key ids and hash do not apply to the new player.
  free->token = new_token();
  free->connection = id;
  // Seats are numbered from 1: the first element of the vector is seat 1.
  const auto seat = static_cast<std::uint8_t>(free - room.seats.begin() + 1);
  // With keys already in the stream the newcomer has a past to play, and its time to confirm it
  // starts now.
  if (room.next_seq() > 1) free->owes_since = now;
  room.active = now;
  // Lifts the shorter time limit for a room still waiting for its guest.
  room.guest_came = true;
  connection.room = room.code;
  connection.seat = seat;
  enter(id, connection, room, RoomMessage{room.code, seat, free->token, room.flags});
  check_quiet(id, now + limits_.quiet_hash_ms);
  // Comes after the newcomer's own welcome; send_to_members() leaves this seat out.
  announce(room, seat, Presence::here);
}

void RelayCore::watch(ConnectionId id, Connection& connection, const WatchMessage& message, Millis now) {
  Room* const entered = room_to_enter(id, connection, message.code, message.id, now);
  if (entered == nullptr) return;
  Room& room = *entered;
  // Places are reused but not removed while the room lives, so the index kept in the connection
  // stays valid.
  auto free = std::find_if(room.spectators.begin(), room.spectators.end(),
                           [](const Spectator& spectator) { return !spectator.connection; });
  if (free == room.spectators.end()) {
    if (room.spectators.size() >= limits_.spectators) return refuse(id, Refusal::spectators, now);
    room.spectators.emplace_back();
    free = std::prev(room.spectators.end());
  }
  *free = Spectator{new_token(), id, 0};
  connection.room = room.code;
  connection.seat = kSpectatorSeat;
  connection.spectator = static_cast<std::size_t>(free - room.spectators.begin());
  enter(id, connection, room, RoomMessage{room.code, kSpectatorSeat, free->token, room.flags});
}

// Puts a new connection in an old place. The token is looked for among the seats first, then among
// the spectators, and a token found in neither counts as a failed join.
void RelayCore::resume(ConnectionId id, Connection& connection, const ResumeMessage& message, Millis now) {
  if (!addresses_.at(connection.address).failed_joins.available(now)) return refuse(id, Refusal::limit, now);
  const auto found = rooms_.find(message.code);
  if (found == rooms_.end()) return failed_join(id, connection, Refusal::gone, now);
  Room& room = found->second;
  const auto seat_found =
      std::find_if(room.seats.begin(), room.seats.end(), [&](const Seat& seat) { return seat.token == message.token; });
  if (seat_found == room.seats.end()) {
    const auto watching = std::find_if(room.spectators.begin(), room.spectators.end(),
                                       [&](const Spectator& spectator) { return spectator.token == message.token; });
    if (watching == room.spectators.end()) return failed_join(id, connection, Refusal::token, now);
    return resume_watching(id, connection, room, static_cast<std::size_t>(watching - room.spectators.begin()),
                           message.last_seq, now);
  }
  // A client that saw more than the stream holds knows another room.
  if (message.last_seq >= room.next_seq()) return refuse(id, Refusal::gone, now);
  // The next key needed must still be kept: after seq 4 the client needs 5, which works with
  // first_seq 5 and is refused with 6.
  if (seat_found->gone || message.last_seq + 1 < room.first_seq) return refuse(id, Refusal::gone, now);
  const auto seat = static_cast<std::uint8_t>(seat_found - room.seats.begin() + 1);
  // The new id is in the seat before the old connection is closed, so forget() sees that the seat
  // was taken over and does not announce it as away.
  if (const std::optional<ConnectionId> old = std::exchange(seat_found->connection, id)) {
    close(*old, CloseCode::normal, now, "");
  }
  Seat& mine = room.seats[seat - 1];
  // Having received keys up to last_seq, the client will not ask for them again, so trim() may
  // drop them.
  mine.seen = std::max(mine.seen, message.last_seq);
  mine.quiet = false;
  // With keys 1 to 10 in the stream, a last_seq of 10 owes nothing, while 7 owes hashes from now
  // on.
  mine.owes_since = message.last_seq + 1 < room.next_seq() ? std::optional<Millis>(now) : std::nullopt;
  room.active = now;
  connection.room = room.code;
  connection.seat = seat;
  send(id, ResumedMessage{seat});
  welcome(id, connection, room, message.last_seq + 1, true);
  check_quiet(id, now + limits_.quiet_hash_ms);
  announce(room, seat, Presence::here);
}

// The same bounds and takeover as for a seat, but the others are told nothing and no hash is
// awaited.
void RelayCore::resume_watching(ConnectionId id, Connection& connection, Room& room, std::size_t place,
                                std::uint64_t last_seq, Millis now) {
  Spectator& spectator = room.spectators[place];
  if (last_seq >= room.next_seq() || last_seq + 1 < room.first_seq) return refuse(id, Refusal::gone, now);
  if (const std::optional<ConnectionId> old = std::exchange(spectator.connection, id)) {
    close(*old, CloseCode::normal, now, "");
  }
  spectator.seen = last_seq;
  connection.room = room.code;
  connection.seat = kSpectatorSeat;
  connection.spectator = place;
  send(id, ResumedMessage{kSpectatorSeat});
  welcome(id, connection, room, last_seq + 1, true);
}

void RelayCore::enter(ConnectionId id, Connection& connection, Room& room, const RoomMessage& message) {
  // The length of the past before the room itself: the client holds its
  // picture from its start, before the game it starts has drawn anything.
  if (room.next_seq() > 1) send(id, HistoryMessage{room.next_seq() - 1});
  send(id, message);
  welcome(id, connection, room, 1, false);
}

// Status goes first and the keys after it. From next_to_send on, the connection follows the stream
// by itself, and news that comes while it is behind is held back as status_owed.
void RelayCore::welcome(ConnectionId id, Connection& connection, Room& room, std::uint64_t from, bool tell_history) {
  send_status(id, room, connection.seat);
  connection.next_to_send = from;
  connection.status_owed = false;
  // With `from` 8 and next_seq 11 the length is 3, for keys 8, 9 and 10. enter() has already sent
  // it and passes false.
  if (tell_history && from < room.next_seq()) send(id, HistoryMessage{room.next_seq() - from});
  catch_up(id, connection, room);
}

void RelayCore::send_status(ConnectionId id, const Room& room, std::uint8_t own_seat) {
  for (std::size_t i = 0; i < room.seats.size(); ++i) {
    const Seat& other = room.seats[i];
    const auto number = static_cast<std::uint8_t>(i + 1);
    if (number == own_seat) continue;
    // The order matters: a seat that is gone has no connection either and would otherwise show as
    // away.
    const Presence presence = other.gone          ? Presence::gone
                              : !other.connection ? Presence::away
                              : other.quiet       ? Presence::quiet
                                                  : Presence::here;
    send(id, PeerMessage{number, presence});
    // Lets the newcomer compare with a hash that was sent before it came.
    if (other.last_hash) send(id, PeerHashMessage{number, other.last_hash->seq, other.last_hash->hash});
  }
}

void RelayCore::catch_up(ConnectionId id, Connection& connection, const Room& room) {
  // Only as much as the reader's queue has room for; drained() sends the rest as it reads.
  const std::size_t budget = limits_.send_queue_bytes / 2;
  while (connection.next_to_send < room.next_seq() && output_.backlog(id) < budget) {
    // Seqs count from the room's start, positions from the oldest kept key: with first_seq 5, seq
    // 7 is at position 2.
    const StreamKey& entry = room.stream[connection.next_to_send - room.first_seq];
    send(id, StreamMessage{connection.next_to_send, entry.seat(), entry.delay_ms(), entry.key});
    ++connection.next_to_send;
  }
  // Held-back news is sent as a fresh status, and only once the last key of the history is out.
  if (connection.next_to_send == room.next_seq() && connection.status_owed) {
    connection.status_owed = false;
    send_status(id, room, connection.seat);
  }
}

// Any message from a seat counts as a sign of life, pings included.
void RelayCore::heard(Room& room, Connection& connection, Millis now) {
  connection.heard = now;
  if (connection.seat == kSpectatorSeat) return;
  Seat& seat = room.seats[connection.seat - 1];
  if (seat.quiet) {
    seat.quiet = false;
    // The wait for the hash starts anew; measured from the old time it would be over already and
    // the seat would turn quiet again at the next check.
    if (seat.owes_since) seat.owes_since = now;
    announce(room, connection.seat, Presence::here);
  }
  const ConnectionId id = *seat.connection;
  Millis when = now + limits_.quiet_silence_ms;
  // The earlier of two limits: silence altogether, or a key left unconfirmed although messages
  // still come.
  if (seat.owes_since) when = std::min(when, *seat.owes_since + limits_.quiet_hash_ms);
  check_quiet(id, when);
}

void RelayCore::member_message(ConnectionId id, Connection& connection, const Message& message, Millis now) {
  Room& room = rooms_.at(*connection.room);
  // Pings and pongs do not get here, so they do not put off the end of an idle room.
  room.active = now;
  const std::uint8_t seat = connection.seat;
  std::visit(Overloaded{
                 [&](const KeyMessage& m) {
                   if (seat != kSpectatorSeat) key(room, seat, m, now);  // spectators never play
                 },
                 [&](const HashMessage& m) {
                   if (!hash(room, connection, m, now)) close(id, CloseCode::policy, now, "bad-hash");
                 },
                 [&](const ByeMessage&) { bye(id, connection, now); },
                 [&](const auto&) { close(id, CloseCode::policy, now, "unexpected"); },
             },
             message);
}

void RelayCore::key(Room& room, std::uint8_t seat, const KeyMessage& message, Millis now) {
  Seat& sender = room.seats[seat - 1];
  // Key ids of a seat must rise; a number that is not above the last one is dropped without an
  // answer.
  if (message.id <= sender.last_key_id) return;  // sent again after a lost answer: it is in the stream
  sender.last_key_id = message.id;
  if (room.stream.size() >= limits_.stream_kept) {
    // Confirmed keys are dropped only now that the stream is full, so until then a newcomer can
    // still start from the beginning.
    trim(room, now);
    // A seat that confirms nothing would make the room keep every key: it is given up.
    for (std::size_t i = 0; i < room.seats.size() && room.stream.size() >= limits_.stream_kept; ++i) {
      Seat& lagging = room.seats[i];
      // After the trim first_seq is one past the lowest confirmed key, so only the seats that held
      // it back lie below it: with 3 and 40 confirmed, first_seq is 4 and the first seat goes.
      if (lagging.gone || lagging.seen >= room.first_seq) continue;
      lagging.gone = true;
      // The seat is emptied before the close, so that forget() does not announce it as away.
      if (const std::optional<ConnectionId> connection = std::exchange(lagging.connection, std::nullopt)) {
        close(*connection, CloseCode::policy, now, "lagging");
      }
      announce(room, static_cast<std::uint8_t>(i + 1), Presence::gone);
    }
    trim(room, now);
    if (room.stream.size() >= limits_.stream_kept) return end_room(room.code, now);
  }
  // The low five bits hold the seat and the rest the delay: 100 ms from seat 2 is 100 * 32 + 2 =
  // 3202. Seat numbers must therefore stay below 32.
  room.stream.push_back(StreamKey{message.key, std::min(message.delay_ms, kMaxDelayMs) << 5 | seat});
  for (Seat& member : room.seats) {
    // A seat that already owes a hash keeps its earlier time, so a run of new keys does not extend
    // it.
    if (!member.connection || member.owes_since) continue;
    member.owes_since = now + message.delay_ms;  // its client plays the key after the delay
    check_quiet(*member.connection, *member.owes_since + limits_.quiet_hash_ms);
  }
  send_stream(room);
}

// False makes the caller close the connection. A hash must name a key that is in the stream, and
// its seq must be higher than the sender's last one.
bool RelayCore::hash(Room& room, Connection& connection, const HashMessage& message, Millis now) {
  if (message.seq == 0 || message.seq >= room.next_seq()) return false;
  if (connection.seat == kSpectatorSeat) {
    // Checked like a member's, so that it stays bounded, but nobody needs a spectator's hash.
    Spectator& spectator = room.spectators[connection.spectator];
    if (message.seq <= spectator.seen) return false;
    spectator.seen = message.seq;
    return true;
  }
  Seat& sender = room.seats[connection.seat - 1];
  if (sender.last_hash && message.seq <= sender.last_hash->seq) return false;
  // This is what lets trim() drop keys.
  sender.seen = std::max(sender.seen, message.seq);
  sender.last_hash = message;
  // With next_seq 8, a hash for 5 leaves 6 and 7 open and restarts the time, while a hash for 7
  // settles everything.
  sender.owes_since = message.seq + 1 < room.next_seq() ? std::optional<Millis>(now) : std::nullopt;
  send_to_members(room, PeerHashMessage{connection.seat, message.seq, message.hash}, connection.seat);
  return true;
}

void RelayCore::bye(ConnectionId id, Connection& connection, Millis now) {
  // A copy, because close() erases the connection that holds the code.
  const RoomCode code = *connection.room;
  Room& room = rooms_.at(code);
  if (connection.seat == kSpectatorSeat) {
    Spectator& spectator = room.spectators[connection.spectator];
    spectator.connection.reset();
    spectator.token = new_token();  // nobody can resume a spectator who left
    return close(id, CloseCode::normal, now, "");
  }
  const std::uint8_t number = connection.seat;
  Seat& seat = room.seats[number - 1];
  // Emptied before the close, so the others hear that the player has gone and not first that it is
  // away.
  seat.connection.reset();
  seat.gone = true;
  seat.quiet = false;
  seat.owes_since.reset();
  close(id, CloseCode::normal, now, "");
  announce(room, number, Presence::gone);
  // A seat that is merely away does not count as gone, so its room stays for a resume.
  if (std::all_of(room.seats.begin(), room.seats.end(), [](const Seat& s) { return s.gone; })) end_room(code, now);
}

void RelayCore::trim(Room& room, Millis now) {
  // Starts past the end, so that if every seat is gone the whole stream may be dropped. With seats
  // at 12 and 9, keys up to 9 go and first_seq becomes 10.
  std::uint64_t seen_by_all = room.next_seq();
  for (const Seat& seat : room.seats) {
    if (!seat.gone) seen_by_all = std::min(seen_by_all, seat.seen);
  }
  while (!room.stream.empty() && room.first_seq <= seen_by_all) {
    room.stream.pop_front();
    ++room.first_seq;
  }
  // A spectator still catching up on what was dropped cannot follow any more.
  std::vector<ConnectionId> behind;
  for (const Spectator& spectator : room.spectators) {
    if (spectator.connection && connections_.at(*spectator.connection).next_to_send < room.first_seq) {
      behind.push_back(*spectator.connection);
    }
  }
  // Closed after the loop, since closing changes the spectators it walks over.
  for (const ConnectionId id : behind) close(id, CloseCode::policy, now, "lagging");
}

// The connection has already ended, so its state is cleared without a close to the output.
void RelayCore::lost(ConnectionId id, Millis now) {
  forget(id, now);
}

// Null when nothing is scheduled; else the earlier of the sweep and the first quiet check.
std::optional<Millis> RelayCore::next_deadline() const {
  if (checks_.empty()) return sweep_at_;
  return sweep_at_ ? std::min(*sweep_at_, checks_.top().when) : checks_.top().when;
}

void RelayCore::advance(Millis now) {
  run_checks(now);
  if (sweep_at_ && *sweep_at_ <= now) sweep(now);
}

void RelayCore::check_quiet(ConnectionId id, Millis when) {
  // To the next whole second, so that the checks of a busy room's keys fall together.
  when = (when + kCheckGrain - 1) / kCheckGrain * kCheckGrain;
  Connection& connection = connections_.at(id);
  // An earlier check that is still pending is enough: when it runs it works out the due time again
  // and sets the next one.
  if (connection.check_at && *connection.check_at <= when) return;
  // A later check already in the queue stays there; run_checks() knows it as stale because its
  // time no longer equals check_at.
  connection.check_at = when;
  checks_.push(Check{when, id});
}

void RelayCore::run_checks(Millis now) {
  while (!checks_.empty() && checks_.top().when <= now) {
    const Check check = checks_.top();
    checks_.pop();
    const auto found = connections_.find(check.connection);
    // Skips checks whose connection has closed or which an earlier check has replaced.
    if (found == connections_.end() || found->second.check_at != check.when) continue;
    Connection& connection = found->second;
    connection.check_at.reset();
    if (!connection.room || connection.seat == kSpectatorSeat) continue;
    Room& room = rooms_.at(*connection.room);
    Seat& seat = room.seats[connection.seat - 1];
    if (seat.connection != check.connection || seat.quiet) continue;
    // Worked out from the current state, because messages heard since the check was set do not
    // move it in the queue.
    Millis due = connection.heard + limits_.quiet_silence_ms;
    if (seat.owes_since) due = std::min(due, *seat.owes_since + limits_.quiet_hash_ms);
    if (due > now) {
      // due lies after now, and rounding only moves it later, so this loop does not meet the new
      // check again.
      check_quiet(check.connection, due);
      continue;
    }
    seat.quiet = true;
    announce(room, connection.seat, Presence::quiet);
  }
}

void RelayCore::sweep(Millis now) {
  // Cleared first: each thing still pending sets its own time again through soon(), so the
  // earliest of them remains.
  sweep_at_.reset();
  // Ids are gathered first, as closing erases from the map being walked. The rooms below are
  // handled the same way.
  std::vector<ConnectionId> silent;
  for (const auto& [id, connection] : connections_) {
    if (connection.room) continue;
    if (now - connection.opened >= limits_.first_message_ms) {
      silent.push_back(id);
    } else {
      soon(connection.opened + limits_.first_message_ms);
    }
  }
  for (const ConnectionId id : silent) close(id, CloseCode::policy, now, "silent");

  std::vector<RoomCode> over;
  for (auto& [code, room] : rooms_) {
    Millis ends = std::min(room.active + limits_.room_idle_ms, room.created + limits_.room_age_ms);
    // Spectators do not count as guests here; only a join sets guest_came.
    if (!room.guest_came) ends = std::min(ends, room.created + limits_.waiting_room_ms);
    if (now >= ends) {
      over.push_back(code);
      continue;
    }
    soon(ends);
    bool anyone = false;
    for (std::size_t i = 0; i < room.seats.size(); ++i) {
      Seat& seat = room.seats[i];
      if (!seat.gone && !seat.connection) {
        if (now - seat.away_since >= limits_.away_grace_ms) {
          // The grace for a resume has run out. The token stays in the seat, but resume() refuses
          // a seat that is gone.
          seat.gone = true;
          announce(room, static_cast<std::uint8_t>(i + 1), Presence::gone);
        } else {
          soon(seat.away_since + limits_.away_grace_ms);
        }
      }
      anyone = anyone || !seat.gone;
    }
    // No seat can be resumed any more, so the room ends even if spectators still watch.
    if (!anyone) over.push_back(code);
  }
  for (const RoomCode& code : over) end_room(code, now);
  forget_idle_addresses(now);
}

void RelayCore::forget_idle_addresses(Millis now) {
  for (auto it = addresses_.begin(); it != addresses_.end();) {
    Address& address = it->second;
    // Both buckets must be full again: forgetting an address earlier would give it a fresh
    // allowance.
    const bool idle =
        address.open == 0 && address.rooms == 0 && address.connections.full(now) && address.failed_joins.full(now);
    it = idle ? addresses_.erase(it) : std::next(it);
  }
}

RelayCounts RelayCore::counts() const {
  RelayCounts counts{rooms_.size(), connections_.size(), addresses_.size(), 0, 0};
  for (const auto& [code, room] : rooms_) {
    counts.stream_keys += room.stream.size();
    // Places of spectators who left stay in the vector, so only those with a connection are
    // counted.
    counts.spectators += static_cast<std::size_t>(std::count_if(
        room.spectators.begin(), room.spectators.end(), [](const Spectator& s) { return s.connection.has_value(); }));
  }
  return counts;
}

// The message goes out before the close, which gets an empty reason because the refusal has just
// been reported; otherwise it would be reported twice.
void RelayCore::refuse(ConnectionId id, Refusal reason, Millis now, std::optional<Word> detail) {
  send(id, RefusedMessage{reason, detail});
  output_.refused(id, refusal_name(reason));
  close(id, reason == Refusal::limit ? CloseCode::try_later : CloseCode::normal, now, "");
}

void RelayCore::failed_join(ConnectionId id, Connection& connection, Refusal reason, Millis now) {
  // Comes before refuse(), which erases the connection and the address text in it.
  addresses_.at(connection.address).failed_joins.take(now);
  refuse(id, reason, now);
}

// Does nothing for an unknown id, so closing twice does no harm. The state is cleared before the
// output is told, so a lost() that follows finds nothing left to do.
void RelayCore::close(ConnectionId id, CloseCode code, Millis now, std::string_view why) {
  if (!connections_.contains(id)) return;
  if (!why.empty()) output_.refused(id, why);
  forget(id, now);
  output_.close(id, code);
}

// Removes a connection and, if it still holds a place in a room, frees that place for a resume.
// close() and lost() both end here.
void RelayCore::forget(ConnectionId id, Millis now) {
  const auto found = connections_.find(id);
  if (found == connections_.end()) return;
  // Moved out and erased before anything is announced, since its seat and address are still needed
  // below.
  const Connection connection = std::move(found->second);
  connections_.erase(found);
  if (const auto address = addresses_.find(connection.address); address != addresses_.end()) --address->second.open;
  if (!connection.room) return;
  const auto room = rooms_.find(*connection.room);
  if (room == rooms_.end()) return;
  if (connection.seat == kSpectatorSeat) {
    Spectator& spectator = room->second.spectators[connection.spectator];
    if (spectator.connection == id) spectator.connection.reset();
    return;
  }
  Seat& seat = room->second.seats[connection.seat - 1];
  if (seat.connection != id) return;  // taken over by a newer connection
  seat.connection.reset();
  // Starts the grace in which the token can take the seat back; soon() below makes the sweep look
  // when it ends.
  seat.away_since = now;
  seat.quiet = false;
  // Without a connection no hash can come; resume() sets the time again if keys are still open.
  seat.owes_since.reset();
  announce(room->second, connection.seat, Presence::away);
  soon(now + limits_.away_grace_ms);
}

// `code` may be a reference into the room itself, as when key() passes room.code, so it must not
// be read after the erase.
void RelayCore::end_room(const RoomCode& code, Millis now) {
  const auto found = rooms_.find(code);
  if (found == rooms_.end()) return;
  std::vector<ConnectionId> members;
  for (Seat& seat : found->second.seats) {
    // The places are emptied and the room is erased before the closes, so forget() finds no room
    // and announces nothing.
    if (const std::optional<ConnectionId> connection = std::exchange(seat.connection, std::nullopt)) {
      members.push_back(*connection);
    }
  }
  for (Spectator& spectator : found->second.spectators) {
    if (const std::optional<ConnectionId> connection = std::exchange(spectator.connection, std::nullopt)) {
      members.push_back(*connection);
    }
  }
  if (const auto host = addresses_.find(found->second.host_address); host != addresses_.end()) --host->second.rooms;
  rooms_.erase(found);
  for (const ConnectionId id : members) {
    send(id, RefusedMessage{Refusal::gone, std::nullopt});
    close(id, CloseCode::normal, now, "");
  }
}

void RelayCore::announce(Room& room, std::uint8_t seat, Presence presence) {
  send_to_members(room, PeerMessage{seat, presence}, seat);
}

// The text is formatted once for all. A connection id in a seat or spectator place must be one
// that is still open, as at() throws for any other.
void RelayCore::send_to_members(const Room& room, const Message& message, std::optional<std::uint8_t> except) {
  const std::string text = format_message(message);
  const auto deliver = [&](ConnectionId id) {
    Connection& connection = connections_.at(id);
    // Inside a history nothing but its seqs may come; it hears the news once caught up.
    if (connection.next_to_send < room.next_seq()) {
      connection.status_owed = true;
    } else {
      output_.send(id, text);
    }
  };
  for (std::size_t i = 0; i < room.seats.size(); ++i) {
    // An empty `except` equals no number, so then everybody gets the message.
    if (room.seats[i].connection && except != i + 1) deliver(*room.seats[i].connection);
  }
  for (const Spectator& spectator : room.spectators) {
    if (spectator.connection) deliver(*spectator.connection);
  }
}

// Must follow the push of exactly one key: it sends the last entry, and only to those who have had
// everything before it.
void RelayCore::send_stream(const Room& room) {
  const std::uint64_t seq = room.next_seq() - 1;
  const StreamKey& entry = room.stream.back();
  const std::string text = format_message(StreamMessage{seq, entry.seat(), entry.delay_ms(), entry.key});
  const auto deliver = [&](ConnectionId id) {
    Connection& connection = connections_.at(id);
    if (connection.next_to_send != seq) return;  // still catching up: the key comes in its turn
    output_.send(id, text);
    ++connection.next_to_send;
  };
  for (const Seat& seat : room.seats) {
    if (seat.connection) deliver(*seat.connection);
  }
  for (const Spectator& spectator : room.spectators) {
    if (spectator.connection) deliver(*spectator.connection);
  }
}

void RelayCore::send(ConnectionId id, const Message& message) {
  output_.send(id, format_message(message));
}

Word RelayCore::new_token() {
  // Two random 64-bit numbers give 16 hex digits each, the lowest four bits first: a number ending
  // in 0x2f starts with "f2".
  std::array<char, 32> hex{};
  for (std::size_t half = 0; half < 2; ++half) {
    std::uint64_t bits = random_();
    for (std::size_t i = 0; i < 16; ++i, bits >>= 4) hex[half * 16 + i] = "0123456789abcdef"[bits & 15];
  }
  return *Word::from(std::string_view(hex.data(), hex.size()));
}

std::optional<RoomCode> RelayCore::new_code() {
  // A code already in use is drawn again, at most 16 times; null then makes host() refuse.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::array<std::uint32_t, RoomCode::kLength> indices{};
    std::uint64_t bits = random_();
    for (std::uint32_t& index : indices) {
      // Takes the number apart digit by digit in the base of the alphabet's size: in base 30, 65
      // gives index 5 and then 2.
      index = static_cast<std::uint32_t>(bits % RoomCode::kAlphabet.size());
      bits /= RoomCode::kAlphabet.size();
    }
    const RoomCode code = RoomCode::from_indices(indices);
    if (!rooms_.contains(code)) return code;
  }
  return std::nullopt;
}

// Keeps just the earliest time; sweep() works out the later ones again when it runs.
void RelayCore::soon(Millis when) {
  sweep_at_ = sweep_at_ ? std::min(*sweep_at_, when) : when;
}

}  // namespace platform::net
