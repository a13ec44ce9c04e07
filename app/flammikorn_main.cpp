// flammikorn: the matchstick game on the desktop (SDL) or in a terminal.
#include <charconv>
#include <ctime>
#include <iostream>
#include <string>
#include <optional>
#include <string_view>

#include "app/command_line.hpp"
#include "app/version.hpp"
#include "game/flow.hpp"
#include "platform/realtime/signal_watcher.hpp"
#include "platform/sdl/sdl_device.hpp"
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

}  // namespace

int main(int argc, char** argv) {
  platform::block_end_signals();
  bool window = false;
  bool terminal = false;
  bool blocks = false;
  int volume = kDefaultVolume;
  std::string record;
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
    if (arg == "--mute") volume = 0;
    if (arg == "--help") return app::print(app::kFlammikorn, app::usage_text(app::kFlammikorn));
    if (arg == "--version") return app::print(app::kFlammikorn, app::version_text(app::kFlammikorn));
    window = window || arg == "--window";
    terminal = terminal || arg == "--terminal";
    blocks = blocks || arg == "--blocks";
  }

  const std::string heading = recording_heading();
  std::string display_error;
  if (!terminal && !blocks) {
    if (auto device = platform::SdlDevice::open(platform::SdlDevice::Options{!window, volume, record, heading}, display_error)) {
      return device->run(game::run_game);
    }
  }
  if (const auto problem = platform::terminal_problem()) {
    std::cerr << "flammikorn: cannot start: ";
    if (!terminal) std::cerr << "no display (" << display_error << "), and ";
    std::cerr << *problem << "\n";
    return 1;
  }
  return platform::TerminalDevice::play(game::run_game, platform::TerminalDevice::Options{!blocks, volume, record, heading});
}
