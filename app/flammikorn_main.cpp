// flammikorn: the matchstick game on the desktop (SDL) or in a terminal.
#include <unistd.h>

#include <iostream>
#include <string>
#include <string_view>

#include "game/flow.hpp"
#include "platform/realtime/signal_watcher.hpp"
#include "platform/sdl/sdl_device.hpp"
#include "platform/terminal/terminal_device.hpp"

namespace {

constexpr const char* kUsage =
    "usage: flammikorn [--window] [--terminal]\n"
    "  --window    play in a window instead of full screen (Alt+Enter switches)\n"
    "  --terminal  play in this terminal even when a display is there\n"
    "F1 quits at any time once the game screen is up.\n";

}  // namespace

int main(int argc, char** argv) {
  platform::block_end_signals();
  bool window = false;
  bool terminal = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--window") {
      window = true;
    } else if (arg == "--terminal") {
      terminal = true;
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else {
      std::cerr << "flammikorn: unknown option " << arg << "\n" << kUsage;
      return 2;
    }
  }

  if (!terminal) {
    std::string error;
    if (auto device = platform::SdlDevice::open(platform::SdlDevice::Options{!window}, error)) {
      return device->run(game::run_game);
    }
    if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
      std::cerr << "flammikorn: no display (" << error << ") and no terminal to play in\n";
      return 1;
    }
  }
  return platform::TerminalDevice::play(game::run_game);
}
