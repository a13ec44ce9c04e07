// flammikorn-relay: the server two players' games meet at. It orders and
// forwards their keys and knows nothing of the game.
#include <array>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.hpp"
#include "app/option_parser.hpp"
#include "platform/net/relay_address.hpp"
#include "platform/net/relay_server.hpp"

namespace {

constexpr int kBadArguments = 2;

// For faults found after the parser has finished; returns the status so that main can pass it
// straight on.
int bad_arguments(std::string_view what) {
  std::cerr << app::usage_error_text(app::kRelay, what);
  return kBadArguments;
}

// "--trust-proxy A B C" as "--trust-proxy A --trust-proxy B --trust-proxy C", for the parser.
std::vector<char*> spread_proxies(int argc, char** argv) {
  // Static and not const, because the returned list holds plain char pointers to it after this
  // function has returned.
  static char kOption[] = "--trust-proxy";
  std::vector<char*> arguments(argv, argv + argc);
  std::vector<char*> spread;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    spread.push_back(arguments[i]);
    if (std::string_view(arguments[i]) != kOption) continue;
    // Takes every word up to the next one that starts with "--", so "--trust-proxy A B --rooms 3"
    // becomes "--trust-proxy A --trust-proxy B --rooms 3".
    for (std::size_t next = i + 1; next < arguments.size() && !std::string_view(arguments[next]).starts_with("--");
         ++next) {
      // The first address follows the option as given; only from the second on does one have to be
      // put in.
      if (next > i + 1) spread.push_back(kOption);
      spread.push_back(arguments[next]);
      // Moves the outer loop to the last address taken, so that none is copied twice.
      i = next;
    }
  }
  // Ends the list with a null pointer, as argv does; main leaves it out of argc.
  spread.push_back(nullptr);
  return spread;
}

}  // namespace

int main(int raw_argc, char** raw_argv) {
  // Must live as long as argv is used, which points into this vector.
  std::vector<char*> arguments = spread_proxies(raw_argc, raw_argv);
  const int argc = static_cast<int>(arguments.size() - 1);
  char** const argv = arguments.data();
  platform::net::RelayServerOptions options;
  options.stop_on_signals = true;
  std::string listen, port_file;
  // The server's limits are in milliseconds: --idle-minutes 30 is stored as 1,800,000 and
  // --room-hours 2 as 7,200,000.
  constexpr long long kMinuteMs = 60'000;
  auto& limits = options.limits;
  // The handlers write straight into options, so a limit that is not named on the command line
  // keeps its default.
  const std::array handlers = {
      app::set_text("--listen", listen),
      app::set_text("--port-file", port_file),
      app::add_text("--trust-proxy", options.trusted_proxies),
      app::add_text("--allow-origin", options.allowed_origins),
      app::set_number("--max-message", limits.max_message_bytes),
      app::set_number("--messages-per-second", limits.messages_per_second),
      app::set_number("--burst", limits.message_burst),
      app::set_number("--first-message", limits.first_message_ms, 1000),
      app::set_number("--connections-per-minute", limits.connections_per_minute),
      app::set_number("--failed-joins-per-minute", limits.failed_joins_per_minute),
      app::set_number("--connections-per-address", limits.connections_per_address),
      app::set_number("--rooms-per-address", limits.rooms_per_address),
      app::set_number("--spectators", limits.spectators),
      app::set_number("--seats", limits.seats),
      app::set_number("--rooms", limits.rooms),
      app::set_number("--connections", limits.connections),
      app::set_number("--idle-minutes", limits.room_idle_ms, kMinuteMs),
      app::set_number("--room-hours", limits.room_age_ms, 60 * kMinuteMs),
      app::set_number("--away-minutes", limits.away_grace_ms, kMinuteMs),
      app::set_number("--send-queue", limits.send_queue_bytes),
      app::set_number("--stream-keys", limits.stream_kept),
  };
  if (const auto status = app::answer_command_line(app::kRelay, argc, argv, handlers)) return *status;
  // The parser checks only numbers against a range, so the form of an address is checked here,
  // before a server is made.
  for (const std::string& proxy : options.trusted_proxies) {
    if (!platform::net::limit_key(proxy)) return bad_arguments("bad --trust-proxy " + proxy + " (an IP address)");
  }
  if (listen.empty()) return bad_arguments("--listen ADDR:PORT is needed, for example --listen 127.0.0.1:8765");
  if (!platform::net::parse_listen_address(listen, options.address, options.port)) {
    return bad_arguments("bad --listen " + listen + " (ADDR:PORT, for example 0.0.0.0:8765 or [::1]:8765)");
  }
  try {
    // Made before the port file is written, so that the file holds the port the server itself
    // reports.
    platform::net::RelayServer server(options);
    if (!port_file.empty()) {
      std::ofstream out(port_file);
      out << server.port() << "\n";
      // The flush comes before the test because a write error may show only when the buffer is
      // emptied; a file that could not be opened fails here too.
      if (!out.flush()) {
        std::cerr << "flammikorn-relay: cannot write " << port_file << "\n";
        return 1;
      }
    }
    // Cuts at the last colon, so that an IPv6 address keeps its own: "[::1]:8765" gives "[::1]".
    std::cerr << "flammikorn-relay: listening on ws://" << listen.substr(0, listen.rfind(':')) << ":" << server.port()
              << "\n";
    server.run();
    std::cerr << "flammikorn-relay: stopped\n";
  } catch (const std::exception& error) {
    // Reached when the server cannot be made or fails while it runs.
    std::cerr << "flammikorn-relay: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
