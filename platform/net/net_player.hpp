#pragma once
// One player of a network game, the same object for the window, the
// terminal, the page and the replay tool: it holds the keys typed, the
// connection with its resume and back-off, the keep-alive, leaving with F1
// and the start-up, over a transport (Beast, the browser's WebSocket, a fake).
//
// The device hands it local key presses (local_key) and asks it first at each
// empty keyboard poll (empty_poll); it shows status() beside the picture and
// calls it again after each screen_changed(). F1 always goes straight to
// this machine's game, whatever the network does, never into the stream;
// when the game is over, leave() tells the room, and the other player is
// shown that this one has gone.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "console/device.hpp"
#include "console/input.hpp"
#include "platform/net/net_session.hpp"
#include "platform/net/net_status.hpp"
#include "platform/net/transport.hpp"
#include "platform/realtime/network_seam.hpp"

namespace platform::net {

class NetPlayer final : public NetworkSeam, private Transport::Listener {
 public:
  // Monotonic time, for the back-off, the keep-alive and the round trip.
  using Clock = std::function<console::Nanos()>;
  static console::Nanos steady_now();

  enum class Role { host, join, watch };
  struct Start {
    Role role = Role::host;
    RoomCode code;  // join and watch
    Word id;        // the determinism id
    std::uint8_t flags = 0;  // host: the keyboard flags every machine starts with
  };

  static constexpr console::Nanos kFirstPause = 250 * console::kMillisecond;
  static constexpr console::Nanos kLongestPause = 2000 * console::kMillisecond;
  static constexpr console::Nanos kPingEvery = 20'000 * console::kMillisecond;
  static constexpr console::Nanos kRefusalShown = 1500 * console::kMillisecond;

  NetPlayer(NetSession::Game game, Transport& transport, std::FILE* log = nullptr, Clock clock = steady_now);
  ~NetPlayer() override;
  NetPlayer(const NetPlayer&) = delete;
  NetPlayer& operator=(const NetPlayer&) = delete;

  // Opens the connection and asks for the room; the answer comes as it comes.
  void start(const Start& start);
  // For a caller that may block: waits until the room is had (none) or
  // refused (why, in German), up to `timeout`.
  std::optional<std::string> wait_for_room(std::chrono::milliseconds timeout);
  // The relay refused, or the connection went, before a room; or none.
  std::optional<std::string> refusal() const { return session_.refusal(id_.view()); }
  // A connection to the relay was open once.
  bool reached() const;

  // After the game: says goodbye to the room (once: its seat is free at once)
  // and closes the connection.
  void leave();
  // How the network game ended; Ending::none also after F1.
  Ending ending() const;

  NetSession& session() { return session_; }
  const NetSession& session() const { return session_; }
  NetStatus status_now() const;

  // What the game's thread does next at an empty poll.
  struct Step {
    enum class Kind { delivered, wait_until, wait } kind = Kind::wait;
    console::Nanos until = 0;  // wait_until: the device's time the next stream key is due
    console::Nanos after = 0;  // wait: at most this long (0: until news or a key)
    bool status_changed = false;
  };
  Step step(console::Nanos device_now);

  // NetworkSeam
  void local_key(const console::KeyPress& press) override;
  bool empty_poll(console::Device& device, console::Nanos deadline) override;
  std::uint8_t start_flags() const override { return session_.flags(); }
  std::string status() const override { return status_line(status_now()); }
  bool catching_up() const override { return session_.catching_up(); }
  void device_gone() override;
  // Called after each message or loss, beside waking the device (the page's start-up has none yet).
  void set_news_handler(std::function<void()> handler) { on_news_ = std::move(handler); }
  // Called at each empty poll before it waits, for a status that is shown by being handed on (the page's).
  void set_poll_handler(std::function<void()> handler) { on_poll_ = std::move(handler); }

 private:
  void on_open() override;
  void on_message(std::string_view text) override;
  void on_lost(std::string_view reason) override;
  void wake_device();
  void open_link(std::string first);

  // Typed, not yet offered: as many as the PC's queue holds, in fixed room.
  struct TypedKeys {
    static constexpr std::size_t kKept = 15;
    std::array<console::KeyPress, kKept> keys{};
    std::size_t first = 0;
    std::size_t count = 0;
    bool empty() const { return count == 0; }
    const console::KeyPress& front() const { return keys[first]; }
    void push(const console::KeyPress& press) {
      if (count < kKept) keys[(first + count++) % kKept] = press;
    }
    void pop() {
      first = (first + 1) % kKept;
      --count;
    }
  };

  Transport& transport_;
  Clock clock_;
  NetSession session_;
  Word id_;
  mutable std::mutex mutex_;
  enum class Link { closed, opening, open } link_ = Link::closed;
  MessageText first_;  // sent as soon as the connection opens
  bool ever_open_ = false;
  bool left_ = false;  // leave() was called
  TypedKeys keys_;
  std::optional<std::string> resume_;
  console::Nanos next_try_ = 0;
  console::Nanos pause_ = 0;
  console::Nanos next_ping_ = 0;
  // The clock's time of the latest ping, which is its number; and the round trip (-1: none yet).
  std::atomic<std::uint64_t> ping_sent_{0};
  std::atomic<console::Nanos> round_trip_{-1};
  console::Nanos refused_until_ = 0;
  bool was_catching_up_ = false;  // the game's thread's own
  std::function<void()> on_news_;
  std::function<void()> on_poll_;
  // Held while the device is called, so that it is not called once gone. On
  // the page a wake may run the game on at once, on this same thread, into empty_poll.
  std::recursive_mutex device_mutex_;
  std::string status_told_;  // what the device was last told to show, under device_mutex_
  console::Device* device_ = nullptr;
};

}  // namespace platform::net
