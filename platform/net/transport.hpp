#pragma once
// The connection a network player talks to the relay through: Beast on
// native machines (ws_transport), the browser's WebSocket on the page
// (web_net), a fake in the tests. One text message per WebSocket message.
#include <string_view>

namespace platform::net {

class Transport {
 public:
  class Listener {
   public:
    virtual ~Listener() = default;
    // From any thread, never while open() or close() runs on another.
    virtual void on_open() = 0;
    virtual void on_message(std::string_view text) = 0;
    // Once for each open() that did not end in close(): it failed or the connection went.
    virtual void on_lost(std::string_view reason) = 0;
  };

  virtual ~Transport() = default;
  void set_listener(Listener* listener) { listener_ = listener; }

  // A new connection to the relay in place of any old one; it answers through
  // the listener, perhaps only after open() returned. Not from the listener.
  virtual void open() = 0;
  // Once open, in order; dropped when no connection is open. Takes no heap
  // for messages of up to kMaxMessageBytes (the game's thread sends them).
  virtual void send(std::string_view text) = 0;
  // Ends the connection, after what was sent; the listener hears no more of it.
  virtual void close() = 0;

 protected:
  Listener* listener_ = nullptr;
};

}  // namespace platform::net
