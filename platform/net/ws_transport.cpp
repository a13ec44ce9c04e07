#include "platform/net/ws_transport.hpp"

namespace platform::net {

WsTransport::WsTransport(std::string url, std::chrono::milliseconds timeout) : url_(std::move(url)), timeout_(timeout) {}

WsTransport::~WsTransport() { close(); }

void WsTransport::open() {
  // A fresh client each time: the old one's thread is joined, so nothing of it is heard again.
  client_ = std::make_unique<WsClient>(static_cast<WsClient::Listener&>(*this));
  client_->open(url_, timeout_);
}

void WsTransport::send(std::string_view text) {
  if (client_) client_->send(text);
}

void WsTransport::close() {
  if (client_) client_->close();
}

void WsTransport::on_open() noexcept {
  if (listener_ != nullptr) listener_->on_open();
}

void WsTransport::on_message(std::string_view text) noexcept {
  if (listener_ != nullptr) listener_->on_message(text);
}

void WsTransport::on_lost(std::string_view reason) noexcept {
  if (listener_ != nullptr) listener_->on_lost(reason);
}

}  // namespace platform::net
