/*
 * Carries a network game from connecting to the exit status. start may run a relay on a thread of
 * this process, then opens the log, builds transport and player, and waits for the room; a host
 * also prints the invitations. finish leaves the room, turns the way the game ended into a status
 * and writes the recorded keys. It uses the player without a check, so it may follow only a start
 * that succeeded.
 */
#include "app/net_play.hpp"

#include <chrono>
#include <fstream>
#include <iostream>
#include <vector>

#include "app/lan_addresses.hpp"
#include "app/net_game.hpp"
#include "app/version.hpp"

namespace app {
namespace {

constexpr auto kAnswerTimeout = std::chrono::seconds(15);
constexpr auto kConnectTimeout = std::chrono::seconds(5);  // each try; a TLS handshake on a slow link takes its time

}  // namespace

// The player goes first, as it was built on the transport and the log. The relay must be stopped
// before the join, which waits for run to return; destroying a thread still joinable would end the
// program.
NetPlay::~NetPlay() {
  player_.reset();
  transport_.reset();
  if (relay_) {
    relay_->stop();
    relay_thread_.join();
  }
  if (log_ != nullptr) std::fclose(log_);
}

std::optional<std::string> NetPlay::start(const NetPlayOptions& options) {
  relay_url_ = options.relay;
  page_url_ = options.page_url;
  if (!options.listen.empty()) {
    platform::net::RelayServerOptions relay;
    if (!platform::net::parse_listen_address(options.listen, relay.address, relay.port)) {
      return "bad --listen " + options.listen + " (ADDR:PORT, for example 0.0.0.0:8765)";
    }
    try {
      relay_ = std::make_unique<platform::net::RelayServer>(relay);
    } catch (const std::exception& error) {
      // The thread isn't started yet and relay_ is still null, so the destructor has nothing to
      // join.
      return std::string(error.what());
    }
    relay_thread_ = std::thread([this] { relay_->run(); });
    const bool everywhere = relay.address == "0.0.0.0" || relay.address == "::";
    listen_host_ = everywhere ? std::string() : relay.address;
    relay_url_ = relay_websocket_url(everywhere ? "127.0.0.1" : relay.address, relay_->port());
  }
  if (!options.net_log.empty()) {
    log_ = std::fopen(options.net_log.c_str(), "w");
    if (log_ == nullptr) return "cannot write " + options.net_log;
  }
  record_path_ = options.record;
  transport_ = std::make_unique<platform::net::WsTransport>(relay_url_, kConnectTimeout);
  player_ = std::make_unique<platform::net::NetPlayer>(platform::net::NetSession::Game{prompt_seat, state_hash},
                                                      *transport_, log_);
  if (!record_path_.empty()) {
    record_.emplace(0);
    // Set before the player starts, so no applied key is missed. Scripts hold waits, not times:
    // keys applied at 1000 and 1250 ms give the second one 250.
    player_->session().set_applied_handler([this](const console::KeyPress& press, console::Nanos at) {
      record_->add(press, static_cast<std::uint32_t>((at - last_applied_) / console::kMillisecond));
      last_applied_ = at;
    });
  }
  platform::net::NetPlayer::Start start;
  start.id = *platform::net::Word::from(kDeterminismId);
  // The conditional yields a temporary copy, which the const reference keeps alive to the end of
  // the function.
  const std::string& code_text = options.host ? std::string() : options.join.empty() ? options.watch : options.join;
  if (!options.host) {
    const auto code = platform::net::RoomCode::from(code_text);
    if (!code) return "not a room code: " + code_text;
    start.code = *code;
  }
  start.role = options.host            ? platform::net::NetPlayer::Role::host
               : options.join.empty() ? platform::net::NetPlayer::Role::watch
                                      : platform::net::NetPlayer::Role::join;
  player_->session().note("game " + std::string(kDeterminismId));
  player_->start(start);
  // reached() tells a relay that answered with a problem from one never connected to, and so picks
  // the wording.
  if (const auto problem = player_->wait_for_room(kAnswerTimeout)) {
    return (player_->reached() ? "the relay " : "cannot reach the relay ") + relay_url_ + ": " + *problem;
  }
  if (options.host) {
    const std::string code = player_->session().code();
    print_links(code);
    if (!options.code_file.empty()) {
      std::ofstream out(options.code_file);
      out << code << "\n";
      // One test covers all: if the file couldn't be opened, the stream has already failed and
      // flush reports it too.
      if (!out.flush()) return "cannot write " + options.code_file;
    }
  }
  return std::nullopt;
}

void NetPlay::print_links(const std::string& code) const {
  std::vector<std::string> relays;
  if (relay_) {
    for (const std::string& address : listen_host_.empty() ? lan_addresses() : std::vector{listen_host_}) {
      relays.push_back(relay_websocket_url(address, relay_->port()));
    }
    if (relays.empty()) relays.push_back(relay_url_);  // no network but this machine's
  } else {
    relays.push_back(relay_url_);
  }
  std::cout << "Raum " << code << ". Der andere Spieler kommt dazu mit\n";
  for (const std::string& relay : relays) std::cout << "  flammikorn --join " << code << " --relay " << relay << "\n";
  const std::string page = page_url_.empty() ? std::string("flammikorn.html") : page_url_;
  std::cout << (page_url_.empty() ? "oder im Browser, wo die Seite liegt (--page-url nennt die Adresse):\n"
                                  : "oder im Browser:\n");
  for (const std::string& relay : relays) std::cout << "  " << page << "#join=" << code << "&relay=" << relay << "\n";
  std::cout << "Zuschauen mit --watch " << code << " oder\n";
  for (const std::string& relay : relays) std::cout << "  " << page << "#watch=" << code << "&relay=" << relay << "\n";
  std::cout << "Warte auf Spieler 2 ..." << std::endl;
}

// A failure of the game itself keeps its status; only a 0 is replaced by that of a desync or lost
// room.
int NetPlay::finish(int game_status) {
  player_->leave();
  int status = game_status;
  if (status == 0) {
    const platform::net::Ending ending = player_->ending();
    if (ending == platform::net::Ending::desync) status = kDesyncStatus;
    if (ending == platform::net::Ending::room_lost) status = kRoomLostStatus;
    if (const auto why = player_->session().stopped(); why && status != 0) std::cerr << "flammikorn: " << *why << "\n";
  }
  if (record_path_.empty()) return status;
  std::ofstream out(record_path_, std::ios::binary);
  out << record_->text();
  if (out.flush()) return status;
  std::cerr << "flammikorn: cannot write " << record_path_ << "\n";
  // An unwritten recording turns 0 into 1 but doesn't hide an earlier, more telling status.
  return status == 0 ? 1 : status;
}

}  // namespace app
