#pragma once
// A WebSocket connection to the relay, for the native clients: Boost.Beast
// on a thread of its own, so that the game's thread never waits on the
// network. Beast stays inside ws_client.cpp.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::net {

class WsClient {
 public:
  struct Impl;
  class Listener {
   public:
    virtual ~Listener() = default;
    // On the client's thread, in the order the relay sent them. Called from the
    // network module, which may have a C++ runtime of its own: nothing may be thrown.
    virtual void on_message(std::string_view text) noexcept = 0;
    // Once, when the connection is over for any reason but close().
    virtual void on_lost(std::string_view reason) noexcept = 0;
    // With open(): the handshake is done, sending may begin.
    virtual void on_open() noexcept {}
  };

  explicit WsClient(Listener& listener);
  ~WsClient();
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;

  // Connects and shakes hands; the reason when that fails.
  std::optional<std::string> connect(const std::string& url, std::chrono::milliseconds timeout);
  // The same without waiting: the listener hears on_open, or on_lost with the
  // reason (at once, on this thread, for an address that is not ws:// or wss://).
  // What is sent meanwhile goes out after the handshake.
  void open(const std::string& url, std::chrono::milliseconds timeout);
  // From any thread; messages go out in the order they were given. While
  // fewer than kRoomForMessages wait for the connection's thread, sending takes no heap.
  void send(std::string_view text);
  static constexpr std::size_t kRoomForMessages = 32;
  // Ends the connection without telling the listener.
  void close();

 private:
  Listener& listener_;
  std::unique_ptr<Impl> impl_;
};

// "ws://host:port/path" or "wss://host/path" into its parts; none for anything else.
// wss:// checks the relay's certificate against the system's authorities.
struct WsUrl {
  bool tls = false;
  std::string host;
  std::string port = "80";
  std::string path = "/";
};
std::optional<WsUrl> parse_ws_url(std::string_view url);

}  // namespace platform::net
