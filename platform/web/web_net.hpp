#pragma once
// The web page as one player of a network game: the browser's WebSocket
// (emscripten/websocket.h) as the network player's transport, and the
// start-up, which sleeps (yielding to the page) until the room is had.
// Everything runs on the page's one thread: the socket's callbacks come
// while the game sleeps, and wake it.
#include <emscripten/websocket.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/net/net_player.hpp"
#include "platform/net/transport.hpp"
#include "platform/realtime/network_seam.hpp"

namespace platform {

class WebNet final : public NetworkSeam, private net::Transport {
 public:
  // `game` knows whose prompt it is and the game's hash.
  explicit WebNet(net::NetSession::Game game);
  ~WebNet() override;
  WebNet(const WebNet&) = delete;
  WebNet& operator=(const WebNet&) = delete;

  // Makes (`role` host), joins or watches the room `code` at `relay`, sleeping
  // until the relay answered; the problem, in German, or none. The host's
  // page shows the link to join while it waits for the other player.
  std::optional<std::string> start(const std::string& relay, net::NetPlayer::Role role, const std::string& code,
                                   const std::string& id);
  // The page goes (pagehide) or the game ended: the room hears that this player left.
  void leave() { player_.leave(); }
  // How the network game ended.
  net::Ending ending() const { return player_.ending(); }
  // This page's seat: 1 or 2, 0 for a spectator or before the room.
  int seat() const { return player_.session().seat(); }

  void local_key(const console::KeyPress& press) override { player_.local_key(press); }
  bool empty_poll(console::Device& device, console::Nanos deadline) override;
  std::uint8_t start_flags() const override { return player_.start_flags(); }
  std::string status() const override { return player_.status(); }
  bool catching_up() const override { return player_.catching_up(); }

 private:
  // The transport.
  void open() override;
  void send(std::string_view text) override;
  void close() override;

  // Shows the status beside the picture when it changed.
  void show_status();

  static EM_BOOL opened(int, const EmscriptenWebSocketOpenEvent*, void* self);
  static EM_BOOL received(int, const EmscriptenWebSocketMessageEvent* event, void* self);
  static EM_BOOL failed(int, const EmscriptenWebSocketErrorEvent*, void* self);
  static EM_BOOL closed(int, const EmscriptenWebSocketCloseEvent* event, void* self);
  void lost(const char* reason);
  void drop_socket();

  net::NetPlayer player_;
  std::string relay_;
  EMSCRIPTEN_WEBSOCKET_T socket_ = 0;
  bool open_ = false;
  bool host_ = false;
  std::string shown_;
};

}  // namespace platform
