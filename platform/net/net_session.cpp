/*
 * Keeps one machine's side of a shared game in step with the relay's numbered stream of keys. A
 * key typed here goes out through offer() and reaches the game only when it comes back as a stream
 * message: on_message() parses it, apply() queues it, and poll() hands it over once it is due. The
 * poll after each delivery takes a hash of the game's state, which is compared with the peers'
 * hashes for the same number; a difference stops delivery. After a loss, take_resume_message()
 * asks for whatever follows the last number received. One mutex guards the state shared by the
 * thread that brings messages and the one that polls.
 */
#include "platform/net/net_session.hpp"

#include <algorithm>

namespace platform::net {

// Packs a key press into one number: character in bits 0 to 7, scan in 8 to 15, key in 16 to 23,
// keypad in bit 24. Character 0x0D, scan 0x1C, key 0x0D on the keypad gives 0x010D1C0D.
// key_press() must unpack the same layout.
std::uint32_t key_code(const console::KeyPress& press) {
  return std::uint32_t{press.character} | std::uint32_t{press.scan} << 8 | std::uint32_t{press.key} << 16 |
         std::uint32_t{press.keypad} << 24;
}

console::KeyPress key_press(std::uint32_t code) {
  return console::KeyPress{static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(code >> 8),
                           static_cast<std::uint8_t>(code >> 16), (code >> 24 & 1) != 0};
}

// An id with a '-' is returned whole; without one, "0123456789ab" becomes "01234567".
std::string readable_id(std::string_view id) {
  // A bare hash of an older build: its first eight digits say enough.
  if (id.find('-') == std::string_view::npos && id.size() > 8) return std::string(id.substr(0, 8));
  return std::string(id);
}

std::string refusal_text(const RefusedMessage& refused, std::string_view own_id) {
  switch (refused.reason) {
    case Refusal::unknown: return "Kein Raum mit diesem Code";
    case Refusal::full: return "Der Raum ist voll: beide Spieler sind da";
    case Refusal::version:
      return "Das andere Spiel ist eine andere Version (dort " +
             readable_id(refused.detail ? refused.detail->view() : "unbekannt") + ", hier " + readable_id(own_id) + ")";
    case Refusal::limit: return "Der Spielserver nimmt gerade nichts an; in einer Minute noch einmal versuchen";
    case Refusal::gone: return "Den Raum gibt es nicht mehr";
    case Refusal::token: return "Der Raum kennt diesen Spieler nicht";
    case Refusal::spectators: return "Der Raum hat keinen Platz mehr f\u00fcr Zuschauer";
  }
  // Reached only by a value outside the enumeration, since each reason returns above.
  return "Vom Spielserver abgelehnt";
}

NetSession::NetSession(Game game, std::function<void(std::string_view)> send, std::FILE* log)
    : game_(std::move(game)), send_(std::move(send)), log_(log) {}

void NetSession::write_log(std::string_view line) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
  LogLine time;
  time.add(static_cast<long long>(ms));
  time.add(" ");
  std::fwrite(time.view().data(), 1, time.view().size(), log_);
  std::fwrite(line.data(), 1, line.size(), log_);
  std::fputc('\n', log_);
  // Flushed line by line, so that what was logged is still there if the program ends abruptly.
  std::fflush(log_);
}

void NetSession::note(std::string_view event) {
  Lock lock(mutex_);
  log(event);
}

void NetSession::on_message(std::string_view text) {
  const std::optional<Message> message = parse_message(text);
  Lock lock(mutex_);
  // Text that does not parse counts as news too: it is logged and changes nothing else.
  ++news_count_;
  if (message) {
    apply(*message);
  } else {
    log("bad message from the relay");
  }
  news_.notify_all();
  // Released before the handler runs, because the handler may read the session's state, as
  // NetPlayer's does through view(), and that takes the mutex again.
  lock.unlock();
  if (on_news_) on_news_();
}

// The caller holds mutex_, so send_ and on_pong_ run under it here and must not call back into the
// session.
void NetSession::apply(const Message& message) {
  if (const auto* room = std::get_if<RoomMessage>(&message)) {
    code_ = room->code;
    token_ = room->token;
    seat_ = room->seat;
    flags_ = room->flags;
    in_room_ = true;
    log("room ", room->code.view().substr(0, 6), " seat ", seat_, " flags ", flags_);
  } else if (std::holds_alternative<ResumedMessage>(message)) {
    connected_ = true;
    log("resumed after ", received_seq_);
    // A key still in flight may have been lost with the old connection, so the same text goes out
    // again. Its id is unchanged, which lets the relay recognise a repeat.
    if (in_flight_) send_(in_flight_message_.view());
  } else if (const auto* history = std::get_if<HistoryMessage>(&message)) {
    past_left_ = history->count;
    log("history of ", history->count);
  } else if (const auto* key = std::get_if<StreamMessage>(&message)) {
    const bool past = past_left_ > 0;
    // Counted down before the duplicate test, because the history's count is of messages, not of
    // new keys. With a history of 2 and 5 already received, seq 5 is dropped and seq 6 queued as
    // past; seq 7 is then live. Counting only new keys would mark 7 as past and skip its delay.
    if (past) --past_left_;
    if (key->seq <= received_seq_) return;
    received_seq_ = key->seq;
    stream_.push_back(StreamKey{key->seq, key->seat, key->delay_ms, key->key, past});
    log("seq ", key->seq, " seat ", key->seat, " delay ", key->delay_ms, " key ", key->key, past ? " past" : "");
  } else if (const auto* hash = std::get_if<PeerHashMessage>(&message)) {
    keep_hash(peer_hashes_, hash->seq, hash->hash);
    log("peerhash seat ", hash->seat, " seq ", hash->seq, " ", LogHash{hash->hash});
    compare_hashes(hash->seq);
  } else if (const auto* peer = std::get_if<PeerMessage>(&message)) {
    peers_[peer->seat] = peer->presence;
    log("peer ", peer->seat, " ", presence_name(peer->presence));
  } else if (const auto* visitor = std::get_if<VisitorMessage>(&message)) {
    visitor_ = readable_id(visitor->id.view());
    log("visitor ", visitor_);
  } else if (const auto* pong = std::get_if<PongMessage>(&message)) {
    if (on_pong_) on_pong_(pong->number);
  } else if (const auto* refused = std::get_if<RefusedMessage>(&message)) {
    refused_ = *refused;
    log("refused ", refusal_name(refused->reason));
    // Once in a room, a refusal ends the session: with lost_ set, no further resume message is
    // given out. An earlier reason is kept.
    if (in_room_ && !lost_) lost_ = refusal_text(*refused, {});
  }
}

void NetSession::on_lost(std::string_view reason) {
  Lock lock(mutex_);
  ++news_count_;
  // Without a room there is nothing to resume, so the loss is final. With one, lost_ stays empty
  // and the connection can be resumed.
  if (!in_room_ && !lost_) lost_ = "Keine Verbindung zum Spielserver (" + std::string(reason) + ")";
  connected_ = false;
  // Allows one new resume message for this loss.
  resume_given_ = false;
  log("connection lost: ", reason);
  news_.notify_all();
  lock.unlock();
  if (on_news_) on_news_();
}

// Called from both sides, when a peer's hash arrives and when our own is taken, since either may
// be first; the later call finds both. Only the first difference is recorded.
void NetSession::compare_hashes(std::uint64_t seq) {
  const HashSlot* mine = kept_hash(my_hashes_, seq);
  const HashSlot* theirs = kept_hash(peer_hashes_, seq);
  if (mine == nullptr || theirs == nullptr) return;
  if (mine->hash != theirs->hash && !desync_) {
    desync_ = "Netzspiel angehalten: die Spiele weichen ab (nach Taste " + std::to_string(seq) + ")";
    log("hashes differ after ", seq);
  }
}

void NetSession::keep_hash(Hashes& hashes, std::uint64_t seq, std::uint64_t hash) {
  // A later number overwrites the one kHashesKept before it, so kept_hash() checks the slot's seq
  // as well; a hash that has been overwritten is simply not compared.
  hashes[seq % kHashesKept] = HashSlot{seq, hash, true};
}

const NetSession::HashSlot* NetSession::kept_hash(const Hashes& hashes, std::uint64_t seq) {
  const HashSlot& slot = hashes[seq % kHashesKept];
  return slot.kept && slot.seq == seq ? &slot : nullptr;
}

NetSession::Poll NetSession::poll(console::Nanos now) {
  Lock lock(mutex_);
  // The hash waits for the poll after the delivery, when the game has had its turn with the key.
  // It is taken before another key goes out, so that it belongs to delivered_seq_ alone.
  if (hash_due_) {
    hash_due_ = false;
    const std::uint64_t hash = game_.state_hash();
    keep_hash(my_hashes_, delivered_seq_, hash);
    // Not while the link is down: sent before a resume, the relay would take it for the first message.
    if (seat_ != kSpectatorSeat && connected_) {
      MessageText text;
      format_message(HashMessage{delivered_seq_, hash}, text);
      send_(text.view());
    }
    log("hash seq ", delivered_seq_, " ", LogHash{hash});
    compare_hashes(delivered_seq_);
  }
  prompt_seat_ = game_.prompt_seat();
  if (stream_.empty() || desync_) return {};
  const StreamKey next = stream_.front();
  // The delay counts from the last key applied, not from arrival: applied at 5000 ms with a delay
  // of 300, the next is due at 5300 ms. Past keys skip the wait.
  const console::Nanos due = last_applied_ + console::Nanos{next.delay_ms} * console::kMillisecond;
  if (!next.past && now < due) return {Poll::Kind::wait, due};
  stream_.pop_front();
  delivered_seq_ = next.seq;
  hash_due_ = true;
  // Our own key has come back, even if it turns out not to be applied below; from here another may
  // be offered.
  if (next.seat == seat_) in_flight_ = false;
  const console::KeyPress press = key_press(next.key);
  // A key out of turn (sent by a client that did not check), or F1 that
  // leaves only its own machine's game, changes nothing, on every machine alike.
  if (press.key == kF1Key || next.seat != prompt_seat_) {
    log("seq ", next.seq, " out of turn, not applied");
    return {Poll::Kind::delivered, 0};
  }
  last_applied_ = now;
  lock.unlock();
  if (applied_) applied_(press, now);
  console::key_pressed(press);
  return {Poll::Kind::delivered, 0};
}

NetSession::Offer NetSession::offer(const console::KeyPress& press, std::uint32_t delay_ms) {
  Lock lock(mutex_);
  // Tested before the turn, because with keys still queued or a hash due the game's prompt is not
  // yet settled. Busy tells the caller to keep the key and try again; out_of_turn is a final
  // answer for it.
  if (in_flight_ || lost_ || desync_ || !connected_ || !in_room_ || peers_.empty() || !stream_.empty() || hash_due_) {
    return Offer::busy;
  }
  if (press.key == kF1Key || seat_ == kSpectatorSeat || game_.prompt_seat() != seat_) return Offer::out_of_turn;
  in_flight_ = true;
  format_message(KeyMessage{next_key_id_++, std::min(delay_ms, kMaxDelayMs), key_code(press)}, in_flight_message_);
  send_(in_flight_message_.view());
  return Offer::sent;
}

std::uint64_t NetSession::news() const {
  Lock lock(mutex_);
  return news_count_;
}

// Read news() first, then check the state, then wait with that count: news arriving in between
// makes this return at once instead of being missed. False means the time ran out.
bool NetSession::wait_for_news(std::uint64_t seen, Clock::duration timeout) {
  Lock lock(mutex_);
  return news_.wait_for(lock, timeout, [&] { return news_count_ != seen; });
}

NetSession::View NetSession::view() const {
  Lock lock(mutex_);
  View view;
  if (in_room_) view.code = std::string(code_.view());
  view.seat = seat_;
  view.in_room = in_room_;
  view.connected = connected_;
  view.catching_up = catching_up_locked();
  view.peers = peers_;
  view.turn = prompt_seat_;
  if (desync_) {
    view.problem = desync_;
  } else if (lost_) {
    view.problem = lost_;
  }
  view.visitor = visitor_;
  return view;
}

// True when no key is queued, none of ours is under way and the last delivered one has been
// hashed.
bool NetSession::quiet() const {
  Lock lock(mutex_);
  return stream_.empty() && !in_flight_ && !hash_due_;
}

bool NetSession::catching_up_locked() const {
  // A history's keys come before any live one.
  return past_left_ > 0 || (!stream_.empty() && stream_.front().past);
}

bool NetSession::catching_up() const {
  Lock lock(mutex_);
  return catching_up_locked();
}

bool NetSession::in_room() const {
  Lock lock(mutex_);
  return in_room_;
}

bool NetSession::spectator() const {
  Lock lock(mutex_);
  return in_room_ && seat_ == kSpectatorSeat;
}

bool NetSession::connected() const {
  Lock lock(mutex_);
  return connected_;
}

int NetSession::seat() const {
  Lock lock(mutex_);
  return seat_;
}

std::string NetSession::code() const {
  Lock lock(mutex_);
  return in_room_ ? std::string(code_.view()) : std::string();
}

std::uint8_t NetSession::flags() const {
  Lock lock(mutex_);
  return flags_;
}

bool NetSession::peer_here() const {
  Lock lock(mutex_);
  for (const auto& [seat, presence] : peers_) {
    if (presence != Presence::here && presence != Presence::quiet) return false;
  }
  // The loop finds nothing to object to in an empty list, so having no peers has to be ruled out
  // here.
  return !peers_.empty();
}

bool NetSession::peer_gone() const {
  Lock lock(mutex_);
  return std::any_of(peers_.begin(), peers_.end(), [](const auto& peer) { return peer.second == Presence::gone; });
}

bool NetSession::everyone_gone() const {
  Lock lock(mutex_);
  return !peers_.empty() &&
         std::all_of(peers_.begin(), peers_.end(), [](const auto& peer) { return peer.second == Presence::gone; });
}

// Stays true after a peer has gone, as apply() overwrites a seat's presence and does not remove
// it.
bool NetSession::peer_came() const {
  Lock lock(mutex_);
  return !peers_.empty();
}

std::optional<std::string> NetSession::refusal(std::string_view own_id) const {
  Lock lock(mutex_);
  if (refused_ && !in_room_) return refusal_text(*refused_, own_id);
  if (!in_room_) return lost_;
  return std::nullopt;
}

std::optional<std::string> NetSession::stopped() const {
  Lock lock(mutex_);
  if (desync_) return desync_;
  return lost_;
}

Ending NetSession::ending() const {
  Lock lock(mutex_);
  if (desync_) return Ending::desync;
  // A spectator's lost room counts as no ending, though stopped() still gives its reason.
  if (lost_ && in_room_ && seat_ != kSpectatorSeat) return Ending::room_lost;
  return Ending::none;
}

std::optional<std::string> NetSession::take_resume_message() {
  Lock lock(mutex_);
  if (connected_ || lost_ || !in_room_ || resume_given_) return std::nullopt;
  resume_given_ = true;
  // Asks from the last key received, not the last delivered: those in between are still in stream_
  // and will be played from there.
  return format_message(ResumeMessage{code_, token_, received_seq_});
}

}  // namespace platform::net
