// flammikorn: the matchstick game on the desktop (SDL) or in a terminal.
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <ctime>
#include <iostream>
#include <string>
#include <optional>
#include <string_view>
#include <utility>

#include "app/command_line.hpp"
#include "app/net_play.hpp"
#include "app/spoken_game.hpp"
#include "app/version.hpp"
#include "game/flow.hpp"
#include "platform/realtime/signal_watcher.hpp"
#include "platform/sdl/sdl_device.hpp"
#include "platform/speech/speech_dispatcher.hpp"
#include "platform/terminal/terminal_check.hpp"
#include "platform/terminal/terminal_device.hpp"

namespace {

constexpr int kDefaultVolume = 50;

int bad_arguments(std::string_view what) {
  std::cerr << app::usage_error_text(app::kFlammikorn, what);
  return 2;
}

// A whole number from 0 to 100, or none.
std::optional<int> volume_of(std::string_view text) {
  int volume = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), volume);
  if (error != std::errc() || end != text.data() + text.size() || volume < 0 || volume > 100) return std::nullopt;
  return volume;
}

// The first line of a recorded session.
std::string recording_heading() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
  return "Flammikorn " + std::string(app::kVersion) + " session of " + date +
         "; replay it with flammikorn-replay --script FILE";
}

// Whether Ctrl+C, SIGTERM or SIGHUP came while the game waited for the other player.
bool end_signal_pending() {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1 || sigismember(&pending, SIGHUP) == 1;
}

}  // namespace

int main(int argc, char** argv) {
  platform::block_end_signals();
  bool window = false;
  bool terminal = false;
  bool blocks = false;
  bool speak = false;
  int volume = kDefaultVolume;
  std::string record;
  app::NetPlayOptions net;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const app::Option* option = app::find_option(app::kFlammikorn, arg);
    if (option == nullptr) return bad_arguments(app::unknown_option(app::kFlammikorn, arg));
    if (arg == "--volume") {
      const auto value = i + 1 < argc ? volume_of(argv[i + 1]) : std::nullopt;
      if (!value) return bad_arguments(i + 1 < argc ? "bad volume " + std::string(argv[i + 1]) : "--volume needs a value");
      volume = *value;
      ++i;
      continue;
    }
    if (arg == "--record") {
      if (i + 1 >= argc || *argv[i + 1] == '\0') return bad_arguments("--record needs a file");
      record = argv[++i];
      continue;
    }
    if (arg == "--join" || arg == "--relay" || arg == "--listen" || arg == "--code-file" || arg == "--net-log") {
      if (i + 1 >= argc || *argv[i + 1] == '\0') return bad_arguments(std::string(arg) + " needs a value");
      std::string& value = arg == "--join"     ? net.join
                           : arg == "--relay"  ? net.relay
                           : arg == "--listen" ? net.listen
                           : arg == "--code-file" ? net.code_file
                                                  : net.net_log;
      value = argv[++i];
      continue;
    }
    if (arg == "--host") net.host = true;
    if (arg == "--mute") volume = 0;
    if (arg == "--help") return app::print(app::kFlammikorn, app::usage_text(app::kFlammikorn));
    if (arg == "--version") return app::print(app::kFlammikorn, app::version_text(app::kFlammikorn));
    window = window || arg == "--window";
    terminal = terminal || arg == "--terminal";
    blocks = blocks || arg == "--blocks";
    speak = speak || arg == "--speak";
  }

  // A network game: the room first, before the screen opens, so that its code can be read and passed on.
  std::unique_ptr<app::NetPlay> network;
  if (net.host || !net.join.empty()) {
    if (net.host && !net.join.empty()) return bad_arguments("--host and --join exclude each other");
    if (net.relay.empty() && std::getenv("FLAMMIKORN_RELAY") != nullptr) net.relay = std::getenv("FLAMMIKORN_RELAY");
    if (!net.listen.empty() && !net.host) return bad_arguments("--listen runs the relay for the host (--host)");
    if (net.relay.empty() && net.listen.empty()) {
      std::cerr << "flammikorn: a network game needs a relay: --relay wss://HOST/PATH (or ws://HOST:PORT), "
                   "FLAMMIKORN_RELAY, or --host --listen ADDR:PORT to run one here\n";
      return 2;
    }
    net.record = std::exchange(record, std::string());
    network = std::make_unique<app::NetPlay>();
    if (const auto problem = network->start(net, end_signal_pending)) {
      std::cerr << "flammikorn: " << *problem << "\n";
      return 1;
    }
    platform::set_network_seam(network.get());
  } else if (!net.relay.empty() || !net.listen.empty() || !net.code_file.empty() || !net.net_log.empty()) {
    return bad_arguments("--relay, --listen, --code-file and --net-log are for a network game (--host or --join CODE)");
  }
  // Speech where speech-dispatcher is there; where not, a note and the game without it.
  std::unique_ptr<platform::SpeechDispatcher> speech;
  if (speak) {
    std::string why_not;
    speech = platform::SpeechDispatcher::open(why_not);
    if (!speech) std::cerr << "flammikorn: " << why_not << "\n";
    app::tell_game_to(speech.get());
  }
  const auto play = [&](int status) {
    app::tell_game_to(nullptr);
    platform::set_network_seam(nullptr);
    if (network && !network->finish() && status == 0) return 1;
    return status;
  };

  const std::string heading = recording_heading();
  std::string display_error;
  if (!terminal && !blocks) {
    if (auto device = platform::SdlDevice::open(platform::SdlDevice::Options{!window, volume, record, heading}, display_error)) {
      return play(device->run(game::run_game));
    }
  }
  if (const auto problem = platform::terminal_problem()) {
    std::cerr << "flammikorn: cannot start: ";
    if (!terminal) std::cerr << "no display (" << display_error << "), and ";
    std::cerr << *problem << "\n";
    return 1;
  }
  return play(platform::TerminalDevice::play(game::run_game, platform::TerminalDevice::Options{!blocks, volume, record, heading}));
}
