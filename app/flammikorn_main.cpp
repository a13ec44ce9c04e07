// flammikorn: the matchstick game on the desktop (SDL) or in a terminal.
#include <iostream>
#include <string>
#include <string_view>

#include "app/command_line.hpp"
#include "game/flow.hpp"
#include "platform/realtime/signal_watcher.hpp"
#include "platform/sdl/sdl_device.hpp"
#include "platform/terminal/terminal_check.hpp"
#include "platform/terminal/terminal_device.hpp"

int main(int argc, char** argv) {
  platform::block_end_signals();
  bool window = false;
  bool terminal = false;
  bool blocks = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const app::Option* option = app::find_option(app::kFlammikorn, arg);
    if (option == nullptr) {
      std::cerr << "flammikorn: unknown option " << arg << "\n" << app::usage_text(app::kFlammikorn);
      return 2;
    }
    if (arg == "--help") {
      std::cout << app::usage_text(app::kFlammikorn);
      return 0;
    }
    if (arg == "--version") {
      std::cout << app::version_text(app::kFlammikorn);
      return 0;
    }
    window = window || arg == "--window";
    terminal = terminal || arg == "--terminal";
    blocks = blocks || arg == "--blocks";
  }

  std::string display_error;
  if (!terminal && !blocks) {
    if (auto device = platform::SdlDevice::open(platform::SdlDevice::Options{!window}, display_error)) {
      return device->run(game::run_game);
    }
  }
  if (const auto problem = platform::terminal_problem()) {
    std::cerr << "flammikorn: cannot start: ";
    if (!terminal) std::cerr << "no display (" << display_error << "), and ";
    std::cerr << *problem << "\n";
    return 1;
  }
  return platform::TerminalDevice::play(game::run_game, platform::TerminalDevice::Options{!blocks});
}
