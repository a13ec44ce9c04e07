#include "platform/net/relay_core.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

namespace platform::net {
namespace {

constexpr Millis kMinute = 60'000;

template <typename... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace

RelayCore::RelayCore(const RelayLimits& limits, RelayOutput& output, std::function<std::uint64_t()> random)
    : limits_(limits), output_(output), random_(std::move(random)) {}

bool RelayCore::open(ConnectionId id, std::string_view address, Millis now) {
  if (connections_.size() >= limits_.connections || connections_.contains(id)) return false;
  auto known = addresses_.find(std::string(address));
  if (known == addresses_.end()) {
    if (addresses_.size() >= limits_.addresses) forget_idle_addresses(now);
    if (addresses_.size() >= limits_.addresses) return false;
    known = addresses_
                .emplace(std::string(address),
                         Address{0, TokenBucket(limits_.connections_per_minute, limits_.connections_per_minute, kMinute, now),
                                 TokenBucket(limits_.failed_joins_per_minute, limits_.failed_joins_per_minute, kMinute, now)})
                .first;
  }
  if (!known->second.connections.take(now)) return false;
  ++known->second.open;
  connections_.emplace(id, Connection{std::string(address), now,
                                      TokenBucket(limits_.message_burst, limits_.messages_per_second, 1000, now),
                                      std::nullopt, 0});
  soon(now + limits_.first_message_ms);
  return true;
}

void RelayCore::receive(ConnectionId id, std::string_view text, Millis now) {
  const auto found = connections_.find(id);
  if (found == connections_.end()) return;
  Connection& connection = found->second;
  if (text.size() > limits_.max_message_bytes) return close(id, CloseCode::too_big, now);
  const std::optional<Message> message = parse_message(text);
  // A member's hashes are bounded by the stream (each seq once, in order), so only the rest is rate-limited.
  const bool hash = connection.room && message && std::holds_alternative<HashMessage>(*message);
  if (!hash && !connection.messages.take(now)) return close(id, CloseCode::policy, now);
  if (!message) return close(id, CloseCode::policy, now);
  if (connection.room) {
    member_message(id, connection, *message, now);
  } else {
    first_message(id, connection, *message, now);
  }
}

void RelayCore::first_message(ConnectionId id, Connection& connection, const Message& message, Millis now) {
  std::visit(Overloaded{
                 [&](const HostMessage& m) { host(id, connection, m, now); },
                 [&](const JoinMessage& m) { join(id, connection, m, now); },
                 [&](const ResumeMessage& m) { resume(id, connection, m, now); },
                 [&](const auto&) { close(id, CloseCode::policy, now); },
             },
             message);
}

void RelayCore::host(ConnectionId id, Connection& connection, const HostMessage& message, Millis now) {
  const std::optional<RoomCode> code = rooms_.size() < limits_.rooms ? new_code() : std::nullopt;
  if (!code) return refuse(id, Refusal::limit, now);
  Room room{*code, message.id, message.flags, now, now, {}, {}, 1};
  room.seats.push_back(seated(new_token(), id));
  const Word token = room.seats.front().token;
  rooms_.emplace(*code, std::move(room));
  connection.room = *code;
  connection.seat = 1;
  send(id, RoomMessage{*code, 1, token, message.flags});
  soon(now + std::min(limits_.room_idle_ms, limits_.room_age_ms));
}

void RelayCore::join(ConnectionId id, Connection& connection, const JoinMessage& message, Millis now) {
  if (!addresses_.at(connection.address).failed_joins.available(now)) return refuse(id, Refusal::limit, now);
  const auto found = rooms_.find(message.code);
  if (found == rooms_.end()) return failed_join(id, connection, Refusal::unknown, now);
  Room& room = found->second;
  if (!(room.id == message.id)) {
    addresses_.at(connection.address).failed_joins.take(now);
    return refuse(id, Refusal::version, now, room.id);
  }
  if (room.seats.size() >= static_cast<std::size_t>(std::clamp<int>(limits_.seats, 1, kMaxSeat))) {
    return failed_join(id, connection, Refusal::full, now);
  }
  room.seats.push_back(seated(new_token(), id));
  const auto seat = static_cast<std::uint8_t>(room.seats.size());
  room.active = now;
  connection.room = room.code;
  connection.seat = seat;
  send(id, RoomMessage{room.code, seat, room.seats.back().token, room.flags});
  for (std::size_t i = 0; i + 1 < room.seats.size(); ++i) {
    const Seat& other = room.seats[i];
    send(id, PeerMessage{static_cast<std::uint8_t>(i + 1),
                         other.gone ? Presence::gone : other.connection ? Presence::here : Presence::away});
  }
  // Whatever the room played before, so that the new replica starts where the others are.
  for (std::size_t i = 0; i < room.stream.size(); ++i) {
    const StreamKey& entry = room.stream[i];
    send(id, StreamMessage{room.first_seq + i, entry.seat, entry.delay_ms, entry.key});
  }
  announce(room, seat, Presence::here);
}

void RelayCore::resume(ConnectionId id, Connection& connection, const ResumeMessage& message, Millis now) {
  if (!addresses_.at(connection.address).failed_joins.available(now)) return refuse(id, Refusal::limit, now);
  const auto found = rooms_.find(message.code);
  if (found == rooms_.end()) return failed_join(id, connection, Refusal::gone, now);
  Room& room = found->second;
  const auto seat_found = std::find_if(room.seats.begin(), room.seats.end(),
                                       [&](const Seat& seat) { return seat.token == message.token; });
  if (seat_found == room.seats.end()) return failed_join(id, connection, Refusal::token, now);
  if (message.last_seq >= room.next_seq()) return close(id, CloseCode::policy, now);
  if (seat_found->gone || message.last_seq + 1 < room.first_seq) return refuse(id, Refusal::gone, now);
  const auto seat = static_cast<std::uint8_t>(seat_found - room.seats.begin() + 1);
  if (const std::optional<ConnectionId> old = std::exchange(seat_found->connection, id)) {
    close(*old, CloseCode::normal, now);
  }
  Seat& mine = room.seats[seat - 1];
  mine.seen = std::max(mine.seen, message.last_seq);
  room.active = now;
  connection.room = room.code;
  connection.seat = seat;
  send(id, ResumedMessage{seat});
  for (std::size_t i = 0; i < room.seats.size(); ++i) {
    const Seat& other = room.seats[i];
    const auto number = static_cast<std::uint8_t>(i + 1);
    if (number == seat) continue;
    send(id, PeerMessage{number, other.gone ? Presence::gone : other.connection ? Presence::here : Presence::away});
    if (other.last_hash) send(id, PeerHashMessage{number, other.last_hash->seq, other.last_hash->hash});
  }
  for (std::uint64_t seq = message.last_seq + 1; seq < room.next_seq(); ++seq) {
    const StreamKey& entry = room.stream[seq - room.first_seq];
    send(id, StreamMessage{seq, entry.seat, entry.delay_ms, entry.key});
  }
  announce(room, seat, Presence::here);
}

void RelayCore::member_message(ConnectionId id, Connection& connection, const Message& message, Millis now) {
  Room& room = rooms_.at(*connection.room);
  room.active = now;
  const std::uint8_t seat = connection.seat;
  std::visit(Overloaded{
                 [&](const KeyMessage& m) { key(room, seat, m, now); },
                 [&](const HashMessage& m) {
                   if (!hash(room, seat, m)) close(id, CloseCode::policy, now);
                 },
                 [&](const auto&) { close(id, CloseCode::policy, now); },
             },
             message);
}

void RelayCore::key(Room& room, std::uint8_t seat, const KeyMessage& message, Millis now) {
  Seat& sender = room.seats[seat - 1];
  if (message.id <= sender.last_key_id) return;  // sent again after a lost answer: it is in the stream
  sender.last_key_id = message.id;
  trim(room);
  if (room.stream.size() >= limits_.stream_kept) {
    // A seat that confirms nothing would make the room keep every key: it is given up.
    const bool full = room.seats.size() >= static_cast<std::size_t>(limits_.seats);
    for (std::size_t i = 0; i < room.seats.size() && full; ++i) {
      Seat& lagging = room.seats[i];
      if (lagging.gone || lagging.seen >= room.first_seq) continue;
      lagging.gone = true;
      if (const std::optional<ConnectionId> connection = std::exchange(lagging.connection, std::nullopt)) {
        close(*connection, CloseCode::policy, now);
      }
      announce(room, static_cast<std::uint8_t>(i + 1), Presence::gone);
    }
    trim(room);
    if (room.stream.size() >= limits_.stream_kept) return end_room(room.code, now);
  }
  const std::uint64_t seq = room.next_seq();
  room.stream.push_back(StreamKey{message.delay_ms, message.key, seat});
  send_to_members(room, StreamMessage{seq, seat, message.delay_ms, message.key});
}

bool RelayCore::hash(Room& room, std::uint8_t seat, const HashMessage& message) {
  Seat& sender = room.seats[seat - 1];
  if (message.seq == 0 || message.seq >= room.next_seq()) return false;
  if (sender.last_hash && message.seq <= sender.last_hash->seq) return false;
  sender.seen = std::max(sender.seen, message.seq);
  sender.last_hash = message;
  send_to_members(room, PeerHashMessage{seat, message.seq, message.hash}, seat);
  trim(room);
  return true;
}

void RelayCore::trim(Room& room) {
  // Until every seat is taken, a newcomer needs the whole stream.
  if (room.seats.size() < static_cast<std::size_t>(limits_.seats)) return;
  std::uint64_t seen_by_all = room.next_seq();
  for (const Seat& seat : room.seats) {
    if (!seat.gone) seen_by_all = std::min(seen_by_all, seat.seen);
  }
  while (!room.stream.empty() && room.first_seq <= seen_by_all) {
    room.stream.pop_front();
    ++room.first_seq;
  }
}

void RelayCore::lost(ConnectionId id, Millis now) { forget(id, now); }

void RelayCore::advance(Millis now) {
  deadline_.reset();
  std::vector<ConnectionId> silent;
  for (const auto& [id, connection] : connections_) {
    if (connection.room) continue;
    if (now - connection.opened >= limits_.first_message_ms) {
      silent.push_back(id);
    } else {
      soon(connection.opened + limits_.first_message_ms);
    }
  }
  for (const ConnectionId id : silent) close(id, CloseCode::policy, now);

  std::vector<RoomCode> over;
  for (auto& [code, room] : rooms_) {
    if (now - room.active >= limits_.room_idle_ms || now - room.created >= limits_.room_age_ms) {
      over.push_back(code);
      continue;
    }
    soon(std::min(room.active + limits_.room_idle_ms, room.created + limits_.room_age_ms));
    bool anyone = false;
    for (std::size_t i = 0; i < room.seats.size(); ++i) {
      Seat& seat = room.seats[i];
      if (!seat.gone && !seat.connection) {
        if (now - seat.away_since >= limits_.away_grace_ms) {
          seat.gone = true;
          announce(room, static_cast<std::uint8_t>(i + 1), Presence::gone);
        } else {
          soon(seat.away_since + limits_.away_grace_ms);
        }
      }
      anyone = anyone || !seat.gone;
    }
    if (!anyone) over.push_back(code);
  }
  for (const RoomCode& code : over) end_room(code, now);
  forget_idle_addresses(now);
}

void RelayCore::forget_idle_addresses(Millis now) {
  for (auto it = addresses_.begin(); it != addresses_.end();) {
    Address& address = it->second;
    const bool idle = address.open == 0 && address.connections.full(now) && address.failed_joins.full(now);
    it = idle ? addresses_.erase(it) : std::next(it);
  }
}

RelayCore::Seat RelayCore::seated(const Word& token, ConnectionId id) {
  Seat seat;
  seat.token = token;
  seat.connection = id;
  return seat;
}

RelayCounts RelayCore::counts() const {
  RelayCounts counts{rooms_.size(), connections_.size(), addresses_.size(), 0};
  for (const auto& [code, room] : rooms_) counts.stream_keys += room.stream.size();
  return counts;
}

void RelayCore::refuse(ConnectionId id, Refusal reason, Millis now, std::optional<Word> detail) {
  send(id, RefusedMessage{reason, detail});
  close(id, reason == Refusal::limit ? CloseCode::try_later : CloseCode::normal, now);
}

void RelayCore::failed_join(ConnectionId id, Connection& connection, Refusal reason, Millis now) {
  addresses_.at(connection.address).failed_joins.take(now);
  refuse(id, reason, now);
}

void RelayCore::close(ConnectionId id, CloseCode code, Millis now) {
  if (!connections_.contains(id)) return;
  forget(id, now);
  output_.close(id, code);
}

void RelayCore::forget(ConnectionId id, Millis now) {
  const auto found = connections_.find(id);
  if (found == connections_.end()) return;
  const Connection connection = std::move(found->second);
  connections_.erase(found);
  if (const auto address = addresses_.find(connection.address); address != addresses_.end()) --address->second.open;
  if (!connection.room) return;
  const auto room = rooms_.find(*connection.room);
  if (room == rooms_.end()) return;
  Seat& seat = room->second.seats[connection.seat - 1];
  if (seat.connection != id) return;  // taken over by a resumed connection
  seat.connection.reset();
  seat.away_since = now;
  announce(room->second, connection.seat, Presence::away);
  soon(now + limits_.away_grace_ms);
}

void RelayCore::end_room(const RoomCode& code, Millis now) {
  const auto found = rooms_.find(code);
  if (found == rooms_.end()) return;
  std::vector<ConnectionId> members;
  for (Seat& seat : found->second.seats) {
    if (const std::optional<ConnectionId> connection = std::exchange(seat.connection, std::nullopt)) {
      members.push_back(*connection);
    }
  }
  rooms_.erase(found);
  for (const ConnectionId id : members) {
    send(id, RefusedMessage{Refusal::gone, std::nullopt});
    close(id, CloseCode::normal, now);
  }
}

void RelayCore::announce(Room& room, std::uint8_t seat, Presence presence) {
  send_to_members(room, PeerMessage{seat, presence}, seat);
}

void RelayCore::send_to_members(const Room& room, const Message& message, std::optional<std::uint8_t> except) {
  const std::string text = format_message(message);
  for (std::size_t i = 0; i < room.seats.size(); ++i) {
    if (room.seats[i].connection && except != i + 1) output_.send(*room.seats[i].connection, text);
  }
}

void RelayCore::send(ConnectionId id, const Message& message) { output_.send(id, format_message(message)); }

Word RelayCore::new_token() {
  std::array<char, 32> hex{};
  for (std::size_t half = 0; half < 2; ++half) {
    std::uint64_t bits = random_();
    for (std::size_t i = 0; i < 16; ++i, bits >>= 4) hex[half * 16 + i] = "0123456789abcdef"[bits & 15];
  }
  return *Word::from(std::string_view(hex.data(), hex.size()));
}

std::optional<RoomCode> RelayCore::new_code() {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::array<std::uint32_t, RoomCode::kLength> indices{};
    std::uint64_t bits = random_();
    for (std::uint32_t& index : indices) {
      index = static_cast<std::uint32_t>(bits % RoomCode::kAlphabet.size());
      bits /= RoomCode::kAlphabet.size();
    }
    const RoomCode code = RoomCode::from_indices(indices);
    if (!rooms_.contains(code)) return code;
  }
  return std::nullopt;
}

void RelayCore::soon(Millis when) { deadline_ = deadline_ ? std::min(*deadline_, when) : when; }

}  // namespace platform::net
