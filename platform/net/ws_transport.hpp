#pragma once
// The network player's transport on native machines: a Beast WebSocket to
// one relay address, opened anew for each try.
#include <chrono>
#include <memory>
#include <string>

#include "platform/net/transport.hpp"
#include "platform/net/ws_client.hpp"

namespace platform::net {

class WsTransport final : public Transport, private WsClient::Listener {
 public:
  WsTransport(std::string url, std::chrono::milliseconds timeout);
  ~WsTransport() override;

  void open() override;
  void send(std::string_view text) override;
  void close() override;
  const std::string& url() const { return url_; }

 private:
  void on_open() noexcept override;
  void on_message(std::string_view text) noexcept override;
  void on_lost(std::string_view reason) noexcept override;

  std::string url_;
  std::chrono::milliseconds timeout_;
  std::unique_ptr<WsClient> client_;
};

}  // namespace platform::net
