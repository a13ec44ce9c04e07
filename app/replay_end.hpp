#pragma once
// When flammikorn-replay's network player has nothing more to wait for, from
// what its session has heard and played.
#include "platform/net/net_session.hpp"

namespace app {

// A seat's player at an empty poll: `keys_left` when its script still has
// keys, `prompt_seat` whose prompt the game waits at.
bool player_done(const platform::net::NetSession& session, bool keys_left, int prompt_seat);

}  // namespace app
