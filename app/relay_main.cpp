// flammikorn-relay: the server two players' games meet at. It orders and
// forwards their keys and knows nothing of the game.
#include <array>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/command_line.hpp"
#include "app/option_parser.hpp"
#include "platform/net/relay_server.hpp"

namespace {

constexpr int kBadArguments = 2;

int bad_arguments(std::string_view what) {
  std::cerr << app::usage_error_text(app::kRelay, what);
  return kBadArguments;
}

}  // namespace

int main(int argc, char** argv) {
  platform::net::RelayServerOptions options;
  options.stop_on_signals = true;
  std::string listen, port_file;
  constexpr long long kMinuteMs = 60'000;
  auto& limits = options.limits;
  const std::array handlers = {
      app::set_text("--listen", listen),
      app::set_text("--port-file", port_file),
      app::set_switch("--trust-proxy", options.trust_proxy),
      app::add_text("--allow-origin", options.allowed_origins),
      app::set_number("--max-message", limits.max_message_bytes),
      app::set_number("--messages-per-second", limits.messages_per_second),
      app::set_number("--burst", limits.message_burst),
      app::set_number("--first-message", limits.first_message_ms, 1000),
      app::set_number("--connections-per-minute", limits.connections_per_minute),
      app::set_number("--failed-joins-per-minute", limits.failed_joins_per_minute),
      app::set_number("--seats", limits.seats),
      app::set_number("--rooms", limits.rooms),
      app::set_number("--connections", limits.connections),
      app::set_number("--idle-minutes", limits.room_idle_ms, kMinuteMs),
      app::set_number("--room-hours", limits.room_age_ms, 60 * kMinuteMs),
      app::set_number("--away-minutes", limits.away_grace_ms, kMinuteMs),
      app::set_number("--send-queue", limits.send_queue_bytes),
  };
  if (const auto status = app::answer_command_line(app::kRelay, argc, argv, handlers)) return *status;
  if (listen.empty()) return bad_arguments("--listen ADDR:PORT is needed, for example --listen 127.0.0.1:8765");
  if (!platform::net::parse_listen_address(listen, options.address, options.port)) {
    return bad_arguments("bad --listen " + listen + " (ADDR:PORT, for example 0.0.0.0:8765 or [::1]:8765)");
  }
  try {
    platform::net::RelayServer server(options);
    if (!port_file.empty()) {
      std::ofstream out(port_file);
      out << server.port() << "\n";
      if (!out.flush()) {
        std::cerr << "flammikorn-relay: cannot write " << port_file << "\n";
        return 1;
      }
    }
    std::cerr << "flammikorn-relay: listening on ws://" << listen.substr(0, listen.rfind(':')) << ":" << server.port()
              << "\n";
    server.run();
    std::cerr << "flammikorn-relay: stopped\n";
  } catch (const std::exception& error) {
    std::cerr << "flammikorn-relay: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
