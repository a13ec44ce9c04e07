#pragma once
// The relay on the network: WebSocket connections (Boost.Beast) on one
// thread, fed to the rooms of RelayCore. Beast stays inside relay_server.cpp.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/relay_limits.hpp"

namespace platform::net {

struct RelayServerOptions {
  std::string address = "127.0.0.1";
  std::uint16_t port = 0;  // 0: a free port, told by port()
  RelayLimits limits;
  // Proxies whose X-Forwarded-For is believed; without any, the header is ignored.
  std::vector<std::string> trusted_proxies;
  // Pages from other sites that may connect ("*": any; "null": sandboxed and local pages).
  std::vector<std::string> allowed_origins;
  bool stop_on_signals = false;                 // SIGTERM, SIGINT and SIGHUP end run()
  std::function<void(const std::string&)> log;  // a line for the operator; standard error when empty
};

class RelayServer {
 public:
  // Binds the address; throws std::runtime_error with the reason when it cannot.
  explicit RelayServer(const RelayServerOptions& options);
  ~RelayServer();
  RelayServer(const RelayServer&) = delete;
  RelayServer& operator=(const RelayServer&) = delete;

  std::uint16_t port() const;
  // Serves until stop() or, with stop_on_signals, a signal; each connection is closed with 1001.
  void run();
  // From any thread.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// "127.0.0.1:8080", "[::1]:0", "0.0.0.0:80" into its parts; false for anything else.
bool parse_listen_address(const std::string& text, std::string& address, std::uint16_t& port);

}  // namespace platform::net
