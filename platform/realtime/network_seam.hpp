#pragma once
// Where a network game stands between a device and the console (the one
// network player, platform/net/net_player.hpp): the device hands it the local
// key presses instead of the keyboard watcher, asks it first at each empty
// keyboard poll, and shows its status beside the game's picture, never over
// it. The entry point sets it once the device is open, before the game starts.
#include <cstdint>
#include <string>

#include "console/device.hpp"
#include "console/input.hpp"

namespace platform {

class NetworkSeam {
 public:
  virtual ~NetworkSeam() = default;
  // The device's thread: a key pressed here.
  virtual void local_key(const console::KeyPress& press) = 0;
  // The game's thread, at an empty poll: true when it handled the poll.
  virtual bool empty_poll(console::Device& device, console::Nanos deadline) = 0;
  // The keyboard flags every machine of the game starts with.
  virtual std::uint8_t start_flags() const = 0;
  // The status line, German in UTF-8: the room's code, the other player,
  // whose turn it is, the round trip and a moment's sign for a key out of
  // turn ("Raum HKYC34  Spieler 2 da  Spieler 1 ist am Zug  12 ms"). The seam
  // calls the device's screen_changed() when it may have changed; any thread.
  virtual std::string status() const = 0;
  // Any thread: the game is still playing a history through at machine
  // speed, and its pictures on the way are not shown. The seam calls the
  // device's screen_changed() once it has caught up. Allocates nothing.
  virtual bool catching_up() const { return false; }
  // The device's thread, once the game's thread has ended: the device is
  // about to go, and the seam must not call it from now on.
  virtual void device_gone() {}
};

// The seam of this process's network game, or null for a game on one machine.
NetworkSeam* network_seam();
void set_network_seam(NetworkSeam* seam);

}  // namespace platform
