#pragma once
// flammikorn-replay as one player of a network game: its script's keys are
// its seat's keys, sent at its own prompts; the console gets the room's
// stream, so that it ends as the other player's replica does.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/headless/headless_device.hpp"
#include "platform/headless/script.hpp"

namespace app {

struct NetReplayOptions {
  std::string relay;      // ws://HOST:PORT
  bool host = false;
  std::string join;       // the room's code
  std::string watch;      // the room's code, as a spectator
  std::string code_file;  // the host writes the room's code there
  std::string net_log;
  std::string record;     // the delivered stream as a script
  int timeout_seconds = 60;
};

inline constexpr int kNetworkFailed = 4;
inline constexpr int kNetworkDiffered = 5;  // the machines' games differ

// Writes the run's outputs; false when one could not be written.
using OutputWriter = std::function<bool(const platform::HeadlessDevice&, bool ended, long long virtual_ms)>;

// The exit status: as a local run's, or kNetworkFailed or kNetworkDiffered with the reason said.
int replay_over_network(const NetReplayOptions& options, const std::vector<platform::ScriptEvent>& events,
                        std::uint8_t keyboard_flags, long long max_ms, const OutputWriter& write_outputs);

}  // namespace app
