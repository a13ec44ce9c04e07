#pragma once
// One follower of the game beside the devices (a narrator for screen readers),
// told on the game's thread after each change of the picture and before each
// wait for a key: the moments a player notices something new.
namespace console {

using Watcher = void (*)();

// Null takes the follower away.
void set_watcher(Watcher watcher);

namespace detail {
extern Watcher g_watcher;
}  // namespace detail

inline void tell_watcher() {
  if (detail::g_watcher != nullptr) detail::g_watcher();
}

}  // namespace console
