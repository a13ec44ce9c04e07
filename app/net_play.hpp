#pragma once
// flammikorn as one player of a network game: it makes or joins the room
// before the screen opens, then stands between the device and the console
// as the device's network seam. With --listen it runs the relay itself.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/stream_record.hpp"
#include "platform/net/net_session.hpp"
#include "platform/net/relay_server.hpp"
#include "platform/net/ws_client.hpp"
#include "platform/realtime/network_seam.hpp"

namespace app {

struct NetPlayOptions {
  bool host = false;
  std::string join;     // the room's code
  std::string relay;    // ws://HOST:PORT[/PATH]
  std::string listen;   // ADDR:PORT: run the relay here, for a local network
  std::string code_file;
  std::string net_log;
  std::string record;  // the keys the console got, as a script
};

class NetPlay final : public platform::NetworkSeam {
 public:
  NetPlay();
  ~NetPlay() override;

  // Makes or joins the room and waits for the other player, saying on standard
  // output what the other player needs; the problem, or none. `interrupted`
  // tells whether the player gave up waiting.
  std::optional<std::string> start(const NetPlayOptions& options, bool (*interrupted)());

  // Writes the record, if one was asked for; false, with the reason said, when it cannot.
  bool finish();

  void local_key(const console::KeyPress& press) override;
  bool empty_poll(console::Device& device, console::Nanos deadline) override;
  std::uint8_t start_flags() const override { return session_.flags(); }
  std::string status() const override { return session_.status(); }
  void device_gone() override;

 private:
  // True when a new connection took the resume message.
  bool try_to_resume(const std::string& message);
  // While the relay cannot be reached: F1 still ends the game, other keys wait in vain.
  void only_f1();

  std::FILE* log_ = nullptr;
  std::string record_path_;
  std::optional<StreamRecord> record_;  // with --record
  console::Nanos last_applied_ = 0;
  std::string relay_url_;
  std::unique_ptr<platform::net::WsClient> client_;
  platform::net::NetSession session_;
  std::unique_ptr<platform::net::RelayServer> relay_;
  std::thread relay_thread_;
  // The device to wake, from the network's thread too: held while it is called.
  std::mutex device_mutex_;
  console::Device* device_ = nullptr;
  std::mutex keys_mutex_;
  // Typed, not yet offered: as many as the PC's queue holds, in fixed room.
  struct TypedKeys {
    static constexpr std::size_t kKept = 15;
    std::array<console::KeyPress, kKept> keys{};
    std::size_t first = 0;
    std::size_t count = 0;
    bool empty() const { return count == 0; }
    const console::KeyPress& front() const { return keys[first]; }
    const console::KeyPress& at(std::size_t i) const { return keys[(first + i) % kKept]; }
    void push(const console::KeyPress& press) {
      if (count < kKept) keys[(first + count++) % kKept] = press;
    }
    void pop() {
      first = (first + 1) % kKept;
      --count;
    }
    void clear() { first = count = 0; }
  };
  TypedKeys keys_;
  // The connection is lost: what resumes it, and when the next try is due.
  std::optional<std::string> resume_;
  std::chrono::steady_clock::time_point next_try_;
  std::chrono::milliseconds pause_{0};
};

}  // namespace app
