#include "platform/net/net_session.hpp"

#include <algorithm>
#include <cstdarg>

namespace platform::net {
namespace {

constexpr std::uint8_t kF1Key = 59;  // F1 is every seat's key, at any prompt

std::string refusal_text(const RefusedMessage& refused, const Word& id) {
  switch (refused.reason) {
    case Refusal::unknown: return "no room with this code";
    case Refusal::full: return "the room is full";
    case Refusal::version:
      return "the other game is another version (" +
             std::string(refused.detail ? refused.detail->view() : "unknown") + ", this one " + std::string(id.view()) +
             ")";
    case Refusal::limit: return "the relay refuses more for now; try again in a minute";
    case Refusal::gone: return "the room is gone";
    case Refusal::token: return "the room does not know this player";
    case Refusal::spectators: return "the room has no more places for spectators";
  }
  return "refused";
}

}  // namespace

std::uint32_t key_code(const console::KeyPress& press) {
  return std::uint32_t{press.character} | std::uint32_t{press.scan} << 8 | std::uint32_t{press.key} << 16 |
         std::uint32_t{press.keypad} << 24;
}

console::KeyPress key_press(std::uint32_t code) {
  return console::KeyPress{static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(code >> 8),
                           static_cast<std::uint8_t>(code >> 16), (code >> 24 & 1) != 0};
}

NetSession::NetSession(Game game, std::function<void(std::string_view)> send, std::FILE* log)
    : game_(std::move(game)), send_(std::move(send)), log_(log) {}

void NetSession::log(const char* format, ...) {
  if (log_ == nullptr) return;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
  std::fprintf(log_, "%lld ", static_cast<long long>(ms));
  va_list args;
  va_start(args, format);
  std::vfprintf(log_, format, args);
  va_end(args);
  std::fputc('\n', log_);
  std::fflush(log_);
}

void NetSession::note(std::string_view event) {
  Lock lock(mutex_);
  log("%.*s", static_cast<int>(event.size()), event.data());
}

std::optional<std::string> NetSession::wait_answer(Lock& lock, Clock::duration timeout,
                                                   const std::function<bool()>& done) {
  const bool answered = news_.wait_for(lock, timeout, [&] { return done() || refused_ || lost_; });
  if (refused_) return refusal_text(*refused_, Word{});
  if (lost_) return *lost_;
  if (!answered) return std::string("no answer from the relay");
  return std::nullopt;
}

void NetSession::ask_host(const Word& id, std::uint8_t flags) {
  send_(format_message(HostMessage{id, flags}));
}

void NetSession::ask_join(const RoomCode& code, const Word& id) {
  send_(format_message(JoinMessage{code, id}));
}

std::optional<std::string> NetSession::refusal(const Word& id) const {
  Lock lock(mutex_);
  if (refused_) return refusal_text(*refused_, id);
  return lost_;
}

std::optional<std::string> NetSession::host(const Word& id, std::uint8_t flags, Clock::duration timeout) {
  ask_host(id, flags);
  Lock lock(mutex_);
  return wait_answer(lock, timeout, [&] { return seat_ != 0; });
}

std::optional<std::string> NetSession::join(const RoomCode& code, const Word& id, Clock::duration timeout) {
  ask_join(code, id);
  Lock lock(mutex_);
  news_.wait_for(lock, timeout, [&] { return seat_ != 0 || refused_ || lost_; });
  if (refused_) return refusal_text(*refused_, id);
  if (lost_) return *lost_;
  if (seat_ == 0) return std::string("no answer from the relay");
  return std::nullopt;
}

std::optional<std::string> NetSession::wait_for_peer(Clock::duration timeout) {
  Lock lock(mutex_);
  const auto error = wait_answer(lock, timeout, [&] { return !peers_.empty(); });
  if (!error) return std::nullopt;
  return *error == "no answer from the relay" ? std::string("the other player did not come") : *error;
}

void NetSession::on_message(std::string_view text) {
  const std::optional<Message> message = parse_message(text);
  Lock lock(mutex_);
  ++news_count_;
  if (!message) {
    log("bad message from the relay");
  } else if (const auto* room = std::get_if<RoomMessage>(&*message)) {
    code_ = room->code;
    token_ = room->token;
    seat_ = room->seat;
    flags_ = room->flags;
    log("room %.*s seat %d flags %d", 6, room->code.view().data(), seat_, flags_);
  } else if (std::holds_alternative<ResumedMessage>(*message)) {
    connected_ = true;
    log("resumed after %llu", static_cast<unsigned long long>(received_seq_));
    if (in_flight_) send_(in_flight_message_.view());
  } else if (const auto* key = std::get_if<StreamMessage>(&*message)) {
    if (key->seq <= received_seq_) return;
    received_seq_ = key->seq;
    stream_.push_back(StreamKey{key->seq, key->seat, key->delay_ms, key->key});
    log("seq %llu seat %d delay %u key %u", static_cast<unsigned long long>(key->seq), key->seat, key->delay_ms,
        key->key);
  } else if (const auto* hash = std::get_if<PeerHashMessage>(&*message)) {
    keep_hash(peer_hashes_, hash->seq, hash->hash);
    log("peerhash seat %d seq %llu %016llx", hash->seat, static_cast<unsigned long long>(hash->seq),
        static_cast<unsigned long long>(hash->hash));
    compare_hashes(hash->seq);
  } else if (const auto* peer = std::get_if<PeerMessage>(&*message)) {
    peers_[peer->seat] = peer->presence;
    log("peer %d %s", peer->seat, std::string(presence_name(peer->presence)).c_str());
  } else if (const auto* refused = std::get_if<RefusedMessage>(&*message)) {
    refused_ = *refused;
    log("refused %s", std::string(refusal_name(refused->reason)).c_str());
    if (seat_ != 0) lost_ = refusal_text(*refused, Word{});
  }
  news_.notify_all();
  lock.unlock();
  if (on_news_) on_news_();
}

void NetSession::on_lost(std::string_view reason) {
  Lock lock(mutex_);
  ++news_count_;
  // In a room the connection is resumed; before, there is nothing to resume.
  if (seat_ == 0 && !lost_) lost_ = "Verbindung zum Spielserver verloren";
  connected_ = false;
  resume_given_ = false;
  log("connection lost: %.*s", static_cast<int>(reason.size()), reason.data());
  news_.notify_all();
  lock.unlock();
  if (on_news_) on_news_();
}

void NetSession::compare_hashes(std::uint64_t seq) {
  const HashSlot* mine = kept_hash(my_hashes_, seq);
  const HashSlot* theirs = kept_hash(peer_hashes_, seq);
  if (mine == nullptr || theirs == nullptr) return;
  if (mine->hash != theirs->hash && !desync_) {
    desync_ = "Netzspiel angehalten: die Spiele weichen ab (nach Taste " + std::to_string(seq) + ")";
    log("hashes differ after %llu", static_cast<unsigned long long>(seq));
  }
}

void NetSession::keep_hash(Hashes& hashes, std::uint64_t seq, std::uint64_t hash) {
  hashes[seq % kHashesKept] = HashSlot{seq, hash, true};
}

const NetSession::HashSlot* NetSession::kept_hash(const Hashes& hashes, std::uint64_t seq) {
  const HashSlot& slot = hashes[seq % kHashesKept];
  return slot.kept && slot.seq == seq ? &slot : nullptr;
}

NetSession::Poll NetSession::poll(console::Nanos now) {
  Lock lock(mutex_);
  if (hash_due_) {
    hash_due_ = false;
    const std::uint64_t hash = game_.state_hash();
    keep_hash(my_hashes_, delivered_seq_, hash);
    MessageText text;
    format_message(HashMessage{delivered_seq_, hash}, text);
    send_(text.view());
    log("hash seq %llu %016llx", static_cast<unsigned long long>(delivered_seq_), static_cast<unsigned long long>(hash));
    compare_hashes(delivered_seq_);
  }
  prompt_seat_ = game_.prompt_seat();
  if (stream_.empty() || desync_) return {};
  const StreamKey next = stream_.front();
  const console::Nanos due = last_applied_ + console::Nanos{next.delay_ms} * console::kMillisecond;
  if (now < due) return {Poll::Kind::wait, due};
  stream_.pop_front();
  delivered_seq_ = next.seq;
  hash_due_ = true;
  if (next.seat == seat_) in_flight_ = false;
  const console::KeyPress press = key_press(next.key);
  // A key out of turn (sent by a client that did not check) changes nothing, on every machine alike.
  if (press.key != kF1Key && next.seat != prompt_seat_) {
    log("seq %llu out of turn, not applied", static_cast<unsigned long long>(next.seq));
    return {Poll::Kind::delivered, 0};
  }
  last_applied_ = now;
  hint_seat_ = 0;
  lock.unlock();
  if (applied_) applied_(press, now);
  console::key_pressed(press);
  return {Poll::Kind::delivered, 0};
}

NetSession::Offer NetSession::offer(const console::KeyPress& press, std::uint32_t delay_ms) {
  Lock lock(mutex_);
  if (in_flight_ || lost_ || desync_ || !connected_ || peers_.empty() || !stream_.empty()) return Offer::busy;
  if (press.key != kF1Key && game_.prompt_seat() != seat_) {
    hint_seat_ = game_.prompt_seat();
    return Offer::out_of_turn;
  }
  in_flight_ = true;
  format_message(KeyMessage{next_key_id_++, std::min(delay_ms, kMaxDelayMs), key_code(press)}, in_flight_message_);
  send_(in_flight_message_.view());
  return Offer::sent;
}

std::uint64_t NetSession::news() const {
  Lock lock(mutex_);
  return news_count_;
}

bool NetSession::wait_for_news(std::uint64_t seen, Clock::duration timeout) {
  Lock lock(mutex_);
  return news_.wait_for(lock, timeout, [&] { return news_count_ != seen; });
}

bool NetSession::quiet() const {
  Lock lock(mutex_);
  return stream_.empty() && !in_flight_ && !hash_due_;
}

bool NetSession::connected() const {
  Lock lock(mutex_);
  return connected_;
}

bool NetSession::peer_here() const {
  Lock lock(mutex_);
  for (const auto& [seat, presence] : peers_) {
    if (presence != Presence::here) return false;
  }
  return !peers_.empty();
}

std::optional<std::string> NetSession::stopped() const {
  Lock lock(mutex_);
  if (desync_) return desync_;
  return lost_;
}

bool NetSession::has_stopped() const {
  Lock lock(mutex_);
  return desync_ || lost_;
}

std::optional<std::string> NetSession::take_resume_message() {
  Lock lock(mutex_);
  if (connected_ || lost_ || seat_ == 0 || resume_given_) return std::nullopt;
  resume_given_ = true;
  return format_message(ResumeMessage{code_, token_, received_seq_});
}

std::string NetSession::status() const {
  Lock lock(mutex_);
  if (lost_) return *lost_;
  if (!connected_) return "Verbindung zum Spielserver verloren";
  if (desync_) return *desync_;
  std::string text = "Raum " + std::string(code_.view());
  for (const auto& [seat, presence] : peers_) {
    text += "  Spieler " + std::to_string(seat) +
            (presence == Presence::here ? " da" : presence == Presence::away ? " weg" : " gegangen");
  }
  if (peers_.empty()) text += "  warte auf Spieler " + std::to_string(seat_ == 1 ? 2 : 1);
  text += "  Spieler " + std::to_string(hint_seat_ != 0 ? hint_seat_ : prompt_seat_) + " ist am Zug";
  return text;
}

}  // namespace platform::net
