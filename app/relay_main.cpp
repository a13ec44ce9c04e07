// flammikorn-relay: the server two players' games meet at. It orders and
// forwards their keys and knows nothing of the game.
#include <charconv>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/command_line.hpp"
#include "platform/net/relay_server.hpp"

namespace {

constexpr int kBadArguments = 2;

int bad_arguments(std::string_view what) {
  std::cerr << "flammikorn-relay: " << what << "\n" << app::usage_text(app::kRelay);
  return kBadArguments;
}

std::optional<long long> whole_number(std::string_view text, long long least, long long most) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < least || value > most) {
    return std::nullopt;
  }
  return value;
}

// Sets the limit an option names from its value; false for a bad value.
bool set_limit(platform::net::RelayLimits& limits, std::string_view option, std::string_view value) {
  constexpr long long kMinuteMs = 60'000;
  struct Limit {
    std::string_view option;
    long long least, most, scale;
    void (*set)(platform::net::RelayLimits&, long long);
  };
  static constexpr Limit kLimits[] = {
      {"--max-message", 16, 4096, 1, [](auto& l, long long v) { l.max_message_bytes = static_cast<std::size_t>(v); }},
      {"--messages-per-second", 1, 10000, 1, [](auto& l, long long v) { l.messages_per_second = static_cast<int>(v); }},
      {"--burst", 1, 10000, 1, [](auto& l, long long v) { l.message_burst = static_cast<int>(v); }},
      {"--first-message", 1, 3600, 1000, [](auto& l, long long v) { l.first_message_ms = v; }},
      {"--connections-per-minute", 1, 100000, 1,
       [](auto& l, long long v) { l.connections_per_minute = static_cast<int>(v); }},
      {"--failed-joins-per-minute", 1, 100000, 1,
       [](auto& l, long long v) { l.failed_joins_per_minute = static_cast<int>(v); }},
      {"--seats", 1, 16, 1, [](auto& l, long long v) { l.seats = static_cast<int>(v); }},
      {"--rooms", 1, 1'000'000, 1, [](auto& l, long long v) { l.rooms = static_cast<std::size_t>(v); }},
      {"--connections", 1, 1'000'000, 1, [](auto& l, long long v) { l.connections = static_cast<std::size_t>(v); }},
      {"--idle-minutes", 1, 7 * 24 * 60, kMinuteMs, [](auto& l, long long v) { l.room_idle_ms = v; }},
      {"--room-hours", 1, 7 * 24, 60 * kMinuteMs, [](auto& l, long long v) { l.room_age_ms = v; }},
      {"--away-minutes", 1, 24 * 60, kMinuteMs, [](auto& l, long long v) { l.away_grace_ms = v; }},
      {"--send-queue", 1024, 1 << 24, 1, [](auto& l, long long v) { l.send_queue_bytes = static_cast<std::size_t>(v); }},
  };
  for (const Limit& limit : kLimits) {
    if (limit.option != option) continue;
    const auto number = whole_number(value, limit.least, limit.most);
    if (!number) return false;
    limit.set(limits, *number * limit.scale);
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  platform::net::RelayServerOptions options;
  options.stop_on_signals = true;
  std::string listen, port_file;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const app::Option* option = app::find_option(app::kRelay, arg);
    if (option == nullptr) return bad_arguments("unknown option " + std::string(arg));
    if (arg == "--help") {
      std::cout << app::usage_text(app::kRelay);
      return 0;
    }
    if (arg == "--version") {
      std::cout << app::version_text(app::kRelay);
      return 0;
    }
    if (arg == "--trust-proxy") {
      options.trust_proxy = true;
      continue;
    }
    if (i + 1 >= argc || *argv[i + 1] == '\0') return bad_arguments(std::string(arg) + " needs a value");
    const std::string value = argv[++i];
    if (arg == "--listen") {
      listen = value;
    } else if (arg == "--port-file") {
      port_file = value;
    } else if (arg == "--allow-origin") {
      options.allowed_origins.push_back(value);
    } else if (!set_limit(options.limits, arg, value)) {
      return bad_arguments("bad value for " + std::string(arg) + ": " + value);
    }
  }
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
