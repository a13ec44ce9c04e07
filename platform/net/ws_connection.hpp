#pragma once
// Between WsClient and its Beast connection, which lives in a module of its
// own (with Boost's and OpenSSL's code): a game on one machine never maps
// the TLS libraries; a network game loads them when it first connects.
// The module and the program may each carry a C++ runtime of their own, so
// nothing is thrown across: every call either way is noexcept.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/net/ws_client.hpp"

namespace platform::net {

struct WsClient::Impl {
  virtual ~Impl() = default;
  // `done` hears the outcome once, at once on this thread when the start fails here.
  virtual void start(const WsUrl& url, std::chrono::milliseconds timeout,
                     std::function<void(std::optional<std::string>)> done) noexcept = 0;
  virtual void send(std::string_view text) noexcept = 0;
  virtual void shut() noexcept = 0;
  std::thread thread;
};

// The module's one entry: a connection of the kind `tls` says, not yet started;
// null when there can be none, with the reason in `reason` (cut to `size`).
extern "C" WsClient::Impl* flammikorn_ws_connection(bool tls, WsClient::Listener& listener, char* reason,
                                                    std::size_t size) noexcept;
using WsConnectionMaker = decltype(&flammikorn_ws_connection);

// The module's file name.
inline constexpr std::string_view kNetModule = "flammikorn-net.so";

}  // namespace platform::net
