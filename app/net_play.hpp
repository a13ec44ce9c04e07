#pragma once
// flammikorn as one player of a network game: it runs the relay itself with
// --listen, makes, joins or watches the room and says on standard output
// what the friend needs, then hands the device the network player, which
// waits for the other player with the device already running.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/stream_record.hpp"
#include "platform/net/net_player.hpp"
#include "platform/net/relay_server.hpp"
#include "platform/net/ws_transport.hpp"

namespace app {

struct NetPlayOptions {
  bool host = false;
  std::string join;      // the room's code
  std::string watch;     // the room's code, as a spectator
  std::string relay;     // ws://HOST:PORT[/PATH]
  std::string listen;    // ADDR:PORT: run the relay here, for a local network
  std::string page_url;  // where the page is hosted, for the links printed
  std::string code_file;
  std::string net_log;
  std::string record;  // the keys the console got, as a script
};

// The exit statuses of a network game that could not go on.
inline constexpr int kRoomLostStatus = 4;
inline constexpr int kDesyncStatus = 5;

class NetPlay {
 public:
  NetPlay() = default;
  ~NetPlay();

  // Makes, joins or watches the room, saying on standard output what the
  // other player needs; the problem, or none. The other player is waited for
  // by the device.
  std::optional<std::string> start(const NetPlayOptions& options);
  platform::net::NetPlayer& player() { return *player_; }

  // After the game: leaves the room and writes the record, if one was asked
  // for. The exit status: `game_status`, or how the network game ended.
  int finish(int game_status);

 private:
  void print_links(const std::string& code) const;

  std::FILE* log_ = nullptr;
  std::string record_path_;
  std::optional<StreamRecord> record_;  // with --record
  console::Nanos last_applied_ = 0;
  std::string relay_url_;
  std::string page_url_;
  std::unique_ptr<platform::net::RelayServer> relay_;
  std::string listen_host_;  // with --listen on every address: empty
  std::thread relay_thread_;
  std::unique_ptr<platform::net::WsTransport> transport_;
  std::unique_ptr<platform::net::NetPlayer> player_;
};

}  // namespace app
