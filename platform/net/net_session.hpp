#pragma once
// The protocol of one network game between the console and the relay's
// stream: at each empty keyboard poll it gives the console the next key of
// the room's one stream, so that key order alone decides the game on every
// machine, and sends a local key only at its own seat's prompt, one at a
// time. After each stream key it sends a hash of the game, and stops taking
// keys when another machine's hash differs. Keys of the past (a rejoin, a
// spectator) are applied without their delays. Whose prompt it is and the
// hash come from the entry point, which knows the game. The connection, the
// typed keys and leaving are the network player's (net_player.hpp).
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "console/clock.hpp"
#include "console/input.hpp"
#include "platform/net/log_line.hpp"
#include "platform/net/message.hpp"

namespace platform::net {

// A key press as the stream carries it, and back.
std::uint32_t key_code(const console::KeyPress& press);
console::KeyPress key_press(std::uint32_t code);
inline constexpr std::uint8_t kF1Key = 59;  // leaves the game: never a stream key

// A determinism id as people read it; ids from other programs pass unchanged.
std::string readable_id(std::string_view id);
// What a refusal means, in German; `own_id` is this game's determinism id.
std::string refusal_text(const RefusedMessage& refused, std::string_view own_id);

// How the network game ended, beside the game's own end.
enum class Ending : std::uint8_t { none, desync, room_lost };

class NetSession {
 public:
  struct Game {
    std::function<int()> prompt_seat;            // whose prompt the game polls at
    std::function<std::uint64_t()> state_hash;   // of the state, the picture and the flags
  };
  using Clock = std::chrono::steady_clock;

  // `send` is called on the game's thread too: it must take the text without the heap.
  NetSession(Game game, std::function<void(std::string_view)> send, std::FILE* log);

  // A line of the network log, with the time.
  void note(std::string_view event);

  // From the connection, in the relay's order.
  void on_message(std::string_view text);
  // The connection went: a room's connection is resumed, before one there is nothing to resume.
  void on_lost(std::string_view reason);

  // What an empty poll did.
  struct Poll {
    enum class Kind { delivered, wait, idle } kind = Kind::idle;
    console::Nanos until = 0;  // wait: the next stream key is due then
  };
  // On the game's thread, at an empty keyboard poll: the due hash goes out
  // (while connected), then one stream key enters the console if one is due,
  // also after the connection went or the room ended.
  Poll poll(console::Nanos now);

  enum class Offer { sent, busy, out_of_turn };
  // On the game's thread: a local key, sent if it is this seat's prompt, no
  // key of this seat is in flight and no stream key waits (a key is judged
  // at the prompt it will meet).
  Offer offer(const console::KeyPress& press, std::uint32_t delay_ms = 0);

  // How many messages and losses have come so far.
  std::uint64_t news() const;
  // Blocks until news() is past `seen` or `timeout` passed; false on the timeout.
  bool wait_for_news(std::uint64_t seen, Clock::duration timeout);

  // What the status shows, taken at once.
  struct View {
    std::string code;
    int seat = 0;          // 0: a spectator, or no room yet
    bool in_room = false;
    bool connected = true;
    bool catching_up = false;
    std::map<int, Presence> peers;
    int turn = 1;          // whose prompt the game was last seen at
    std::optional<std::string> problem;  // the game cannot go on: why, in German
    std::string visitor;   // another version tried to join, readable
  };
  View view() const;

  // Nothing waits to be applied, sent or confirmed.
  bool quiet() const;
  bool in_room() const;
  // Keys of a history are still to be applied (a rejoin or a spectator's start).
  bool catching_up() const;
  bool spectator() const;
  bool peer_here() const;
  bool peer_came() const;  // some other member has been seen
  bool peer_gone() const;  // some other member left on purpose, or for good
  bool everyone_gone() const;  // every other member did
  int seat() const;
  std::string code() const;
  std::uint8_t flags() const;
  // The relay refused before a room; why, in German, or none.
  std::optional<std::string> refusal(std::string_view own_id) const;
  // Why the game cannot go on (the room gone, the games differ), or none.
  std::optional<std::string> stopped() const;
  // A spectator loses nothing when the room ends.
  Ending ending() const;
  // The connection is lost and may be resumed: the message to send on a new
  // one, which then gets what it missed. Given once for each loss.
  std::optional<std::string> take_resume_message();
  bool connected() const;
  // Where the network log goes (null: nowhere); before the game starts.
  void set_log(std::FILE* log) { log_ = log; }
  // Called from the connection's thread after each message or loss, without the session's lock.
  void set_news_handler(std::function<void()> handler) { on_news_ = std::move(handler); }
  // Called with each pong's number, on the connection's thread.
  void set_pong_handler(std::function<void(std::uint64_t)> handler) { on_pong_ = std::move(handler); }
  // Called with each key the console got, and its time, for the record.
  void set_applied_handler(std::function<void(const console::KeyPress&, console::Nanos)> handler) {
    applied_ = std::move(handler);
  }

 private:
  struct StreamKey {
    std::uint64_t seq;
    std::uint8_t seat;
    std::uint32_t delay_ms;
    std::uint32_t key;
    bool past;  // from a history: applied at once
  };
  // The hashes of the latest stream keys, each in the slot of its sequence number.
  struct HashSlot {
    std::uint64_t seq = 0;
    std::uint64_t hash = 0;
    bool kept = false;
  };
  static constexpr std::size_t kHashesKept = 64;
  using Hashes = std::array<HashSlot, kHashesKept>;
  static void keep_hash(Hashes& hashes, std::uint64_t seq, std::uint64_t hash);
  static const HashSlot* kept_hash(const Hashes& hashes, std::uint64_t seq);
  using Lock = std::unique_lock<std::mutex>;
  void apply(const Message& message);
  void compare_hashes(std::uint64_t seq);
  bool catching_up_locked() const;
  // A line of the log, if there is one: the time in ms, then the parts.
  template <typename... Parts>
  void log(const Parts&... parts) {
    if (log_ == nullptr) return;
    LogLine line;
    (line.add(parts), ...);
    write_log(line.view());
  }
  void write_log(std::string_view line);

  Game game_;
  std::function<void(std::string_view)> send_;
  std::FILE* log_;
  std::function<void(const console::KeyPress&, console::Nanos)> applied_;
  std::function<void()> on_news_;
  std::function<void(std::uint64_t)> on_pong_;
  mutable std::mutex mutex_;
  std::condition_variable news_;
  std::uint64_t news_count_ = 0;

  RoomCode code_;
  Word token_;
  int seat_ = 0;
  bool in_room_ = false;
  bool connected_ = true;
  bool resume_given_ = false;
  std::uint64_t received_seq_ = 0;
  std::uint64_t past_left_ = 0;  // keys of a history still to come
  MessageText in_flight_message_;  // sent again after a resume: the relay keeps it once
  std::uint8_t flags_ = 0;
  std::optional<RefusedMessage> refused_;
  std::map<int, Presence> peers_;
  std::deque<StreamKey> stream_;
  std::uint64_t next_key_id_ = 1;
  bool in_flight_ = false;
  bool hash_due_ = false;
  std::uint64_t delivered_seq_ = 0;
  console::Nanos last_applied_ = 0;
  Hashes my_hashes_{}, peer_hashes_{};
  std::optional<std::string> lost_;
  std::optional<std::string> desync_;
  std::string visitor_;
  int prompt_seat_ = 1;
};

}  // namespace platform::net
