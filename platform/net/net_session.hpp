#pragma once
// A network game between one device and the console's keyboard watcher. The
// device hands it local key presses; at each empty keyboard poll it gives
// the console the next key of the room's one stream, so that key order alone
// decides the game on every machine, and sends a local key only at its own
// seat's prompt, one at a time. After each stream key it sends a hash of the
// game, and stops taking keys when the other machine's hash differs. Whose
// prompt it is and the hash come from the entry point, which knows the game.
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
#include "platform/net/message.hpp"
#include "platform/net/ws_client.hpp"

namespace platform::net {

// A key press as the stream carries it, and back.
std::uint32_t key_code(const console::KeyPress& press);
console::KeyPress key_press(std::uint32_t code);

class NetSession : public WsClient::Listener {
 public:
  struct Game {
    std::function<int()> prompt_seat;            // whose prompt the game polls at
    std::function<std::uint64_t()> state_hash;   // of the state, the picture and the flags
  };
  using Clock = std::chrono::steady_clock;

  // `send` is called on the game's thread too: it must take the text without the heap.
  NetSession(Game game, std::function<void(std::string_view)> send, std::FILE* log);

  // Before the game starts, each waits for the relay's answer; the problem, or none.
  std::optional<std::string> host(const Word& id, std::uint8_t flags, Clock::duration timeout);
  std::optional<std::string> join(const RoomCode& code, const Word& id, Clock::duration timeout);
  // The same without waiting, for a caller that cannot block (the web page):
  // asks, then reads the answer as it comes.
  void ask_host(const Word& id, std::uint8_t flags);
  void ask_join(const RoomCode& code, const Word& id);
  // The relay refused, or the connection went, before the game; the problem, or none.
  std::optional<std::string> refusal(const Word& id) const;
  // Waits until every seat is taken.
  std::optional<std::string> wait_for_peer(Clock::duration timeout);

  // A line of the network log, with the time.
  void note(std::string_view event);

  void on_message(std::string_view text) override;
  void on_lost(std::string_view reason) override;

  // What an empty poll did.
  struct Poll {
    enum class Kind { delivered, wait, idle } kind = Kind::idle;
    console::Nanos until = 0;  // wait: the next stream key is due then
  };
  // On the game's thread, at an empty keyboard poll: the due hash goes out,
  // then one stream key enters the console if one is due.
  Poll poll(console::Nanos now);

  enum class Offer { sent, busy, out_of_turn };
  // On the game's thread: a local key, sent if it is this seat's prompt (F1: any
  // prompt) and no key of this seat is in flight.
  Offer offer(const console::KeyPress& press, std::uint32_t delay_ms = 0);

  // How many messages and losses have come so far.
  std::uint64_t news() const;
  // Blocks until news() is past `seen` or `timeout` passed; false on the timeout.
  bool wait_for_news(std::uint64_t seen, Clock::duration timeout);

  // Nothing waits to be applied, sent or confirmed.
  bool quiet() const;
  bool peer_here() const;
  int seat() const { return seat_; }
  std::string_view code() const { return code_.view(); }
  std::uint8_t flags() const { return flags_; }
  // Why the game cannot go on (the room gone, the games differ), or none.
  std::optional<std::string> stopped() const;
  bool has_stopped() const;  // the same, without the text
  // The connection is lost and may be resumed: the message to send on a new
  // one, which then gets what it missed. Given once for each loss.
  std::optional<std::string> take_resume_message();
  // The status line: room, the other player, whose turn, the latest hint.
  std::string status() const;
  // Where the network log goes (null: nowhere); before the game starts.
  void set_log(std::FILE* log) { log_ = log; }
  bool connected() const;
  // Called from the connection's thread after each message or loss.
  void set_news_handler(std::function<void()> handler) { on_news_ = std::move(handler); }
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
  std::optional<std::string> wait_answer(Lock& lock, Clock::duration timeout, const std::function<bool()>& done);
  void compare_hashes(std::uint64_t seq);
  void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  Game game_;
  std::function<void(std::string_view)> send_;
  std::FILE* log_;
  std::function<void(const console::KeyPress&, console::Nanos)> applied_;
  std::function<void()> on_news_;
  mutable std::mutex mutex_;
  std::condition_variable news_;
  std::uint64_t news_count_ = 0;

  RoomCode code_;
  Word token_;
  int seat_ = 0;
  bool connected_ = true;
  bool resume_given_ = false;
  std::uint64_t received_seq_ = 0;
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
  int hint_seat_ = 0;  // the seat whose turn it is, said after a key out of turn; 0: no hint
  int prompt_seat_ = 1;
};

}  // namespace platform::net
