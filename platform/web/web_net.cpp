/*
 * Carries the network player's messages over a browser WebSocket, and holds the start-up in a
 * sleep until the room is had, the attempt is refused or time runs out. The player drives it
 * through open, send and close; the static callbacks get the object back from their user pointer
 * and pass what they hear to listener_. Each callback first compares the event's socket with
 * socket_, so late events of a dropped socket are ignored. News from the player refreshes the
 * page's status and wakes the sleeping start-up, which then tests its condition again.
 */
#include "platform/web/web_net.hpp"

#include <emscripten.h>

#include <array>
#include <cstring>
#include <functional>

#include "platform/web/web_page.hpp"

namespace platform {
namespace {

constexpr double kAnswerMs = 15000;

// Sleeps, between the socket's wake-ups, until `done` or `ms` passed; false on the timeout.
bool sleep_until(const std::function<bool()>& done, double ms) {
  // Fixed once, so wake-ups in between do not extend the wait.
  const double end = emscripten_get_now() + ms;
  while (!done()) {
    const double left = end - emscripten_get_now();
    // A negative time would make web_sleep wait forever, so the timeout has to be caught before
    // the call.
    if (left <= 0) return false;
    web_sleep(left);
  }
  return true;
}

}  // namespace

// player_ is the first member, so socket_ and the strings are not yet initialised when it receives
// *this: its constructor must not call back into the transport.
WebNet::WebNet(net::NetSession::Game game) : player_(std::move(game), *this) {
  player_.set_news_handler([this] {
    show_status();
    web_wake();  // the start-up's sleep, before the device waits
  });
  player_.set_poll_handler([this] { show_status(); });  // the turn changes without news
}

WebNet::~WebNet() { drop_socket(); }

// Can be called again without harm, as a socket_ of 0 ends it at once. Zeroing socket_ is what
// makes later events of the old socket fail their comparison.
void WebNet::drop_socket() {
  if (socket_ <= 0) return;
  emscripten_websocket_close(socket_, 1000, "");
  emscripten_websocket_delete(socket_);
  socket_ = 0;
  open_ = false;
}

void WebNet::open() {
  drop_socket();
  EmscriptenWebSocketCreateAttributes attributes;
  emscripten_websocket_init_create_attributes(&attributes);
  attributes.url = relay_.c_str();
  attributes.protocols = nullptr;
  attributes.createOnMainThread = EM_TRUE;
  const EMSCRIPTEN_WEBSOCKET_T socket = emscripten_websocket_new(&attributes);
  if (socket <= 0) return listener_->on_lost("keine WebSocket-Adresse");
  socket_ = socket;
  // Events arrive only once this thread yields to the browser, so none is missed before its
  // callback is set.
  emscripten_websocket_set_onopen_callback(socket, this, opened);
  emscripten_websocket_set_onmessage_callback(socket, this, received);
  emscripten_websocket_set_onerror_callback(socket, this, failed);
  emscripten_websocket_set_onclose_callback(socket, this, closed);
}

void WebNet::close() { drop_socket(); }

void WebNet::send(std::string_view text) {
  if (!open_) return;
  // The browser takes a terminated string; a message fits a buffer of its own.
  std::array<char, net::kMaxMessageBytes + 1> terminated{};
  // A text of exactly kMaxMessageBytes still leaves room for the terminator, which the zeroed
  // array supplies; a longer one is dropped, not cut.
  if (text.size() >= terminated.size()) return;
  text.copy(terminated.data(), text.size());
  emscripten_websocket_send_utf8_text(socket_, terminated.data());
}

EM_BOOL WebNet::opened(int, const EmscriptenWebSocketOpenEvent* event, void* self) {
  auto& net = *static_cast<WebNet*>(self);
  if (event->socket != net.socket_) return EM_TRUE;
  // Set before the listener is told, because send() discards everything while open_ is false.
  net.open_ = true;
  net.listener_->on_open();
  return EM_TRUE;
}

EM_BOOL WebNet::received(int, const EmscriptenWebSocketMessageEvent* event, void* self) {
  auto& net = *static_cast<WebNet*>(self);
  if (event->socket != net.socket_ || !event->isText) return EM_TRUE;
  const char* text = reinterpret_cast<const char*>(event->data);
  net.listener_->on_message(std::string_view(text, strnlen(text, event->numBytes)));
  return EM_TRUE;
}

EM_BOOL WebNet::failed(int, const EmscriptenWebSocketErrorEvent* event, void* self) {
  auto& net = *static_cast<WebNet*>(self);
  if (event->socket == net.socket_) net.lost("die Verbindung brach ab");
  return EM_TRUE;
}

EM_BOOL WebNet::closed(int, const EmscriptenWebSocketCloseEvent* event, void* self) {
  auto& net = *static_cast<WebNet*>(self);
  if (event->socket == net.socket_) net.lost(event->wasClean ? "vom Spielserver geschlossen" : "die Verbindung brach ab");
  return EM_TRUE;
}

void WebNet::lost(const char* reason) {
  drop_socket();  // its close, after an error, says nothing new
  // Comes last, so that a listener calling open() from here keeps its new socket.
  listener_->on_lost(reason);
}

std::optional<std::string> WebNet::start(const std::string& relay, net::NetPlayer::Role role, const std::string& code,
                                         const std::string& id) {
  relay_ = relay;
  host_ = role == net::NetPlayer::Role::host;
  net::NetPlayer::Start start;
  start.role = role;
  const auto word = net::Word::from(id);
  if (!word) return "dieses Spiel hat keine Netz-Kennung";
  start.id = *word;
  if (!host_) {
    const auto room = net::RoomCode::from(code);
    if (!room) return "kein Raum-Code: " + code;
    start.code = *room;
  }
  // relay_ must be set by now, since open() takes its address from there.
  player_.start(start);
  const auto& session = player_.session();
  if (!sleep_until([&] { return session.in_room() || player_.refusal(); }, kAnswerMs)) {
    return "der Spielserver " + relay + " antwortet nicht";
  }
  if (const auto problem = player_.refusal()) {
    return player_.reached() ? *problem : "der Spielserver " + relay + " ist nicht erreichbar";
  }
  // Forgetting the shown text lets an unchanged one go out again, now with the room's code and
  // links.
  shown_.clear();
  show_status();
  return std::nullopt;
}

bool WebNet::empty_poll(console::Device& device, console::Nanos deadline) {
  return player_.empty_poll(device, deadline);
}

void WebNet::show_status() {
  std::string text = player_.status();
  if (text == shown_) return;
  shown_ = std::move(text);
  const auto& session = player_.session();
  // The host's bar carries the link to join until the other player came, the one to watch while the room lives.
  const bool watch = host_ && session.in_room() && !session.stopped();
  // A host alone in its room gets both links (1, 1), after the other player came only the one to
  // watch (0, 1), and once the session stopped none. Other roles get none.
  const bool join = watch && !session.peer_came();
  web_net_status(shown_.c_str(), join ? 1 : 0, watch ? 1 : 0, session.code().c_str());
}

}  // namespace platform
