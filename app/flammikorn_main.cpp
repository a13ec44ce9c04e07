// flammikorn: the matchstick game on the desktop (SDL) or in a terminal.
#include <array>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "app/command_line.hpp"
#include "app/net_play.hpp"
#include "app/option_parser.hpp"
#include "app/spoken_game.hpp"
#include "app/window_size.hpp"
#include "app/version.hpp"
#include "platform/net/message.hpp"
#include "game/flow.hpp"
#include "platform/realtime/signal_watcher.hpp"
#include "platform/sdl/sdl_device.hpp"
#include "platform/speech/speech_dispatcher.hpp"
#include "platform/terminal/terminal_check.hpp"
#include "platform/terminal/terminal_device.hpp"

namespace {

constexpr int kDefaultVolume = 50;

// Prints the problem but doesn't end the program; callers return its result from main, so a usage
// error exits with 2.
int bad_arguments(std::string_view what) {
  std::cerr << app::usage_error_text(app::kFlammikorn, what);
  return 2;
}

// This program's wording of the parser's usage errors.
std::string worded(const app::Program& program, const app::UsageError& error) {
  // The name loses its two leading hyphens here: a refused "--volume 200" reads "bad volume 200".
  if (error.kind == app::UsageError::Kind::bad_value) {
    return "bad " + std::string(error.option->name.substr(2)) + " " + std::string(error.value);
  }
  if (error.kind == app::UsageError::Kind::missing_value && error.option->name == "--record") {
    return "--record needs a file";
  }
  return app::plain_wording(program, error);
}

// The first line of a recorded session.
std::string recording_heading() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The format makes 19 characters for a four-digit year, 20 with the closing null, so 32 bytes
  // are enough.
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
  return "Flammikorn " + std::string(app::kVersion) + " session of " + date +
         "; replay it with flammikorn-replay --script FILE";
}


}  // namespace

// Goes from arguments to checks, speech, a device, the room and the game, in that order. Mistakes
// in the arguments end with 2 before anything is opened; a device or room that can't be had ends
// with 1.
int main(int argc, char** argv) {
  // Stands before NetPlay::start can create the relay's thread, because on POSIX a new thread
  // inherits the signal mask of the one that creates it.
  platform::block_end_signals();
  bool window = false;
  bool terminal = false;
  bool blocks = false;
  bool speak = false;
  int volume = kDefaultVolume;
  std::string record;
  std::string window_size_text;
  app::NetPlayOptions net;
  // The handlers fill the variables declared above. --mute and --volume share one variable, so
  // muting needs no flag of its own later. --help and --version have no entry here.
  const std::array handlers = {
      app::set_switch("--window", window),
      app::set_text("--window-size", window_size_text),
      app::set_switch("--terminal", terminal),
      app::set_switch("--blocks", blocks),
      app::set_switch("--speak", speak),
      app::set_number("--volume", volume),
      app::OptionHandler{"--mute", [&volume](const app::OptionValue&) { volume = 0; }},
      app::set_text("--record", record),
      app::set_switch("--host", net.host),
      app::set_text("--join", net.join),
      app::set_text("--watch", net.watch),
      app::set_text("--page-url", net.page_url),
      app::set_text("--relay", net.relay),
      app::set_text("--listen", net.listen),
      app::set_text("--code-file", net.code_file),
      app::set_text("--net-log", net.net_log),
  };
  // A status here means the program is finished; an empty result lets the game go on.
  if (const auto status = app::answer_command_line(app::kFlammikorn, argc, argv, handlers, nullptr, worded)) {
    return *status;
  }
  app::WindowSize window_size{platform::SdlDevice::kWindowWidth, platform::SdlDevice::kWindowHeight};
  if (!window_size_text.empty()) {
    const auto size = app::window_size_from(window_size_text);
    if (!size) return bad_arguments("bad window-size " + window_size_text);
    window_size = *size;
  }
  const bool networked = net.host || !net.join.empty() || !net.watch.empty();
  if (networked) {
    // Each condition counts as 0 or 1, so --host together with --join CODE makes 2 and is refused.
    if (net.host + !net.join.empty() + !net.watch.empty() > 1) {
      return bad_arguments("--host, --join and --watch exclude each other");
    }
    // The environment is asked only where the option was not given, so the command line wins.
    if (net.relay.empty() && std::getenv("FLAMMIKORN_RELAY") != nullptr) net.relay = std::getenv("FLAMMIKORN_RELAY");
    if (net.page_url.empty() && std::getenv("FLAMMIKORN_PAGE_URL") != nullptr) {
      net.page_url = std::getenv("FLAMMIKORN_PAGE_URL");
    }
    if (!net.listen.empty() && !net.host) return bad_arguments("--listen runs the relay for the host (--host)");
    // With --join absent the code must be that of --watch, or empty for a host, which is why the
    // check below leaves the host out.
    const std::string& code = net.join.empty() ? net.watch : net.join;
    if (!net.host && !platform::net::RoomCode::from(code)) return bad_arguments("not a room code: " + code);
    if (net.relay.empty() && net.listen.empty()) {
      std::cerr << "flammikorn: a network game needs a relay: --relay wss://HOST/PATH (or ws://HOST:PORT), "
                   "FLAMMIKORN_RELAY, or --host --listen ADDR:PORT to run one here\n";
      return 2;
    }
    // Moves the file name to the network game and leaves record empty, so that the device, which
    // is given record further down, doesn't record to the same file.
    net.record = std::exchange(record, std::string());
  } else if (!net.relay.empty() || !net.listen.empty() || !net.code_file.empty() || !net.net_log.empty() ||
             !net.page_url.empty()) {
    // The environment isn't read on this path, so FLAMMIKORN_RELAY set in a shell doesn't stop a
    // game on one machine.
    return bad_arguments(
        "--relay, --listen, --page-url, --code-file and --net-log are for a network game (--host, --join or --watch)");
  }
  // The device first, so that a game that cannot start never takes a seat;
  // the other player is waited for with the device running.
  std::unique_ptr<app::NetPlay> network;
  // Succeeds at once for a local game. After a failed start the caller returns 1, and the
  // destructor of network clears up whatever start had already made.
  const auto enter_room = [&]() -> bool {
    if (!networked) return true;
    network = std::make_unique<app::NetPlay>();
    if (const auto problem = network->start(net)) {
      std::cerr << "flammikorn: " << *problem << "\n";
      return false;
    }
    platform::set_network_seam(&network->player());
    return true;
  };
  // Speech where speech-dispatcher is there; where not, a note and the game without it.
  std::unique_ptr<platform::SpeechDispatcher> speech;
  if (speak) {
    std::string why_not;
    speech = platform::SpeechDispatcher::open(why_not);
    if (!speech) std::cerr << "flammikorn: " << why_not << "\n";
    app::tell_game_to(speech.get());
  }
  // Takes the finished game's status: the device runs while the argument is evaluated, before this
  // body. The hooks are taken away first, so neither points at speech or the player when finish
  // runs or main's locals are destroyed.
  const auto play = [&](int status) {
    app::tell_game_to(nullptr);
    platform::set_network_seam(nullptr);
    return network ? network->finish(status) : status;
  };

  const std::string heading = recording_heading();
  std::string display_error;
  // A window that can't be opened isn't fatal: display_error keeps the reason and the terminal is
  // tried next.
  if (!terminal && !blocks) {
    if (auto device = platform::SdlDevice::open(platform::SdlDevice::Options{!window, volume, record, heading, window_size.width, window_size.height}, display_error)) {
      if (!enter_room()) return 1;
      return play(device->run(game::run_game));
    }
  }
  if (const auto problem = platform::terminal_problem()) {
    std::cerr << "flammikorn: cannot start: ";
    if (!terminal) std::cerr << "no display (" << display_error << "), and ";
    std::cerr << *problem << "\n";
    return 1;
  }
  if (!enter_room()) return 1;
  return play(platform::TerminalDevice::play(game::run_game, platform::TerminalDevice::Options{!blocks, volume, record, heading}));
}
