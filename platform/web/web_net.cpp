#include "platform/web/web_net.hpp"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <utility>

#include "platform/web/web_page.hpp"

namespace platform {
namespace {

constexpr double kAnswerMs = 15000;
constexpr double kFirstPauseMs = 250;
constexpr double kLongestPauseMs = 8000;
constexpr std::size_t kKeysKept = 15;  // as many as the PC's queue holds
constexpr std::uint8_t kF1Key = 59;

constexpr double kForever = -1;

// Sleeps, between the socket's wake-ups, until `done` or `ms` (kForever: no
// limit) passed; false on the timeout.
bool sleep_until(const std::function<bool()>& done, double ms) {
  const double end = emscripten_get_now() + ms;
  while (!done()) {
    const double left = end - emscripten_get_now();
    if (ms != kForever && left <= 0) return false;
    web_sleep(ms == kForever ? kForever : left);
  }
  return true;
}

}  // namespace

WebNet::WebNet(net::NetSession::Game game)
    : session_(std::move(game), [this](std::string_view text) { send(text); }, nullptr) {
  session_.set_news_handler([this] {
    show_status();
    if (device_ != nullptr) {
      device_->wake();
    } else {
      web_wake();
    }
  });
}

WebNet::~WebNet() { drop_socket(); }

void WebNet::drop_socket() {
  if (socket_ <= 0) return;
  emscripten_websocket_close(socket_, 1000, "");
  emscripten_websocket_delete(socket_);
  socket_ = 0;
  open_ = false;
}

bool WebNet::open(std::string first) {
  drop_socket();
  EmscriptenWebSocketCreateAttributes attributes;
  emscripten_websocket_init_create_attributes(&attributes);
  attributes.url = relay_.c_str();
  attributes.protocols = nullptr;
  attributes.createOnMainThread = EM_TRUE;
  const EMSCRIPTEN_WEBSOCKET_T socket = emscripten_websocket_new(&attributes);
  if (socket <= 0) return false;
  socket_ = socket;
  first_ = std::move(first);
  emscripten_websocket_set_onopen_callback(socket, this, opened);
  emscripten_websocket_set_onmessage_callback(socket, this, received);
  emscripten_websocket_set_onerror_callback(socket, this, failed);
  emscripten_websocket_set_onclose_callback(socket, this, closed);
  return true;
}

void WebNet::send(std::string_view text) {
  if (!open_) return;
  // The browser takes a terminated string; a message fits a buffer of its own.
  std::array<char, 257> terminated{};
  if (text.size() < terminated.size()) {
    text.copy(terminated.data(), text.size());
    emscripten_websocket_send_utf8_text(socket_, terminated.data());
  } else {
    emscripten_websocket_send_utf8_text(socket_, std::string(text).c_str());
  }
}

EM_BOOL WebNet::opened(int, const EmscriptenWebSocketOpenEvent* event, void* self) {
  auto& net = *static_cast<WebNet*>(self);
  if (event->socket != net.socket_) return EM_TRUE;
  net.open_ = true;
  if (!net.first_.empty()) net.send(std::exchange(net.first_, std::string()));
  if (net.device_ != nullptr) {
    net.device_->wake();
  } else {
    web_wake();
  }
  return EM_TRUE;
}

EM_BOOL WebNet::received(int, const EmscriptenWebSocketMessageEvent* event, void* self) {
  auto& net = *static_cast<WebNet*>(self);
  if (event->socket != net.socket_ || !event->isText) return EM_TRUE;
  const char* text = reinterpret_cast<const char*>(event->data);
  net.on_message(std::string_view(text, strnlen(text, event->numBytes)));
  return EM_TRUE;
}

EM_BOOL WebNet::failed(int, const EmscriptenWebSocketErrorEvent* event, void* self) {
  auto& net = *static_cast<WebNet*>(self);
  if (event->socket == net.socket_) net.on_lost("the connection failed");
  return EM_TRUE;
}

EM_BOOL WebNet::closed(int, const EmscriptenWebSocketCloseEvent* event, void* self) {
  auto& net = *static_cast<WebNet*>(self);
  if (event->socket == net.socket_) net.on_lost("closed by the relay");
  return EM_TRUE;
}

void WebNet::on_lost(std::string_view reason) {
  drop_socket();  // its close, after an error, says nothing new
  session_.on_lost(reason);
}

std::optional<std::string> WebNet::start(const std::string& relay, const std::string& join, const std::string& id) {
  relay_ = relay;
  const auto word = net::Word::from(id);
  if (!word) return "this game has no network id";
  std::optional<net::RoomCode> code;
  if (!join.empty()) {
    code = net::RoomCode::from(join);
    if (!code) return "not a room code: " + join;
  }
  const std::string unreachable = "cannot reach the relay " + relay + ": ";
  if (!open(std::string())) return unreachable + "not a WebSocket address";
  if (!sleep_until([&] { return open_ || session_.refusal(*word); }, kAnswerMs)) return unreachable + "no answer";
  if (const auto problem = session_.refusal(*word)) return unreachable + *problem;
  if (code) {
    session_.ask_join(*code, *word);
  } else {
    session_.ask_host(*word, 0);
  }
  if (!sleep_until([&] { return session_.seat() != 0 || session_.refusal(*word); }, kAnswerMs)) {
    return std::string("no answer from the relay");
  }
  if (const auto problem = session_.refusal(*word)) return problem;
  // The host's status carries the link until the other player came.
  invite_ = !code;
  shown_.clear();
  show_status();
  sleep_until([&] { return session_.peer_here() || session_.stopped(); }, kForever);
  invite_ = false;
  if (const auto problem = session_.stopped()) return problem;
  shown_.clear();
  show_status();
  return std::nullopt;
}

void WebNet::show_status() {
  std::string text = session_.status();
  if (text == shown_) return;
  shown_ = std::move(text);
  web_net_status(shown_.c_str(), invite_ ? 1 : 0, std::string(session_.code()).c_str());
}

void WebNet::local_key(const console::KeyPress& press) {
  if (keys_.size() < kKeysKept) keys_.push_back(press);
  if (device_ != nullptr) device_->wake();
}

bool WebNet::empty_poll(console::Device& device, console::Nanos deadline) {
  device_ = &device;
  const double now_ms = emscripten_get_now();
  // A lost connection is tried again with back-off, for as long as the game goes on.
  if (const auto message = session_.take_resume_message()) {
    resume_ = *message;
    next_try_ms_ = now_ms + pause_ms_;
    pause_ms_ = std::clamp(pause_ms_ * 2, kFirstPauseMs, kLongestPauseMs);
  }
  if (resume_ && now_ms >= next_try_ms_) {
    if (!open(*resume_)) session_.on_lost("not a WebSocket address");
    resume_.reset();
  }
  if (!session_.connected()) {
    // Meanwhile F1 still ends the game; other keys wait in vain.
    for (const console::KeyPress& press : keys_) {
      if (press.key == kF1Key) console::key_pressed(press);
    }
    keys_.clear();
    show_status();
    if (!resume_) return false;  // the socket's news wakes the poll
    const double left = std::max(1.0, next_try_ms_ - now_ms);
    device.wait_until(device.now() + static_cast<console::Nanos>(left * 1e6));
    return true;
  }
  pause_ms_ = 0;
  const auto poll = session_.poll(device.now());
  show_status();
  if (poll.kind == net::NetSession::Poll::Kind::delivered) return true;
  if (poll.kind == net::NetSession::Poll::Kind::wait) {
    device.wait_until(std::min(poll.until, deadline));
    return true;
  }
  while (!keys_.empty()) {
    const console::KeyPress press = keys_.front();
    using Offer = net::NetSession::Offer;
    Offer offer = session_.offer(press);
    if (offer == Offer::busy && press.key == kF1Key && session_.stopped()) {
      console::key_pressed(press);  // whatever became of the network, F1 still ends this game
      offer = Offer::sent;
    }
    if (offer == Offer::busy) return false;  // it waits for the key in flight
    keys_.pop_front();
    show_status();  // the hint shows
    if (offer == Offer::sent) return false;
  }
  return false;
}

}  // namespace platform
