#pragma once
// The web page as one player of a network game: the browser's WebSocket
// (emscripten/websocket.h) to the relay, and the same network session as
// the native players. Everything runs on the page's one thread: the socket's
// callbacks come while the game sleeps, and wake it.
#include <emscripten/websocket.h>

#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/net_session.hpp"
#include "platform/realtime/network_seam.hpp"

namespace platform {

class WebNet final : public NetworkSeam, private net::WsClient::Listener {
 public:
  // `game` knows whose prompt it is and the game's hash.
  explicit WebNet(net::NetSession::Game game);
  ~WebNet() override;
  WebNet(const WebNet&) = delete;
  WebNet& operator=(const WebNet&) = delete;

  // Makes (empty `join`) or joins the room at `relay` and waits, sleeping,
  // for the other player; the problem, or none.
  std::optional<std::string> start(const std::string& relay, const std::string& join, const std::string& id);

  void local_key(const console::KeyPress& press) override;
  bool empty_poll(console::Device& device, console::Nanos deadline) override;
  std::uint8_t start_flags() const override { return session_.flags(); }
  std::string status() const override { return session_.status(); }

 private:
  void on_message(std::string_view text) override { session_.on_message(text); }
  void on_lost(std::string_view reason) override;
  // A new socket; `first` goes out once it is open.
  bool open(std::string first);
  void send(std::string_view text);
  // Shows the status beside the picture when it changed.
  void show_status();

  static EM_BOOL opened(int, const EmscriptenWebSocketOpenEvent*, void* self);
  static EM_BOOL received(int, const EmscriptenWebSocketMessageEvent* event, void* self);
  static EM_BOOL failed(int, const EmscriptenWebSocketErrorEvent*, void* self);
  static EM_BOOL closed(int, const EmscriptenWebSocketCloseEvent* event, void* self);
  void drop_socket();

  net::NetSession session_;
  std::string relay_;
  EMSCRIPTEN_WEBSOCKET_T socket_ = 0;
  bool open_ = false;
  std::string first_;  // sent once the socket is open
  bool invite_ = false;
  std::string shown_;
  std::deque<console::KeyPress> keys_;  // typed, not yet offered
  console::Device* device_ = nullptr;
  // The connection is lost: what resumes it, when the next try is due, and the pause after.
  std::optional<std::string> resume_;
  double next_try_ms_ = 0;
  double pause_ms_ = 0;
};

}  // namespace platform
