#pragma once
// The network game's status as one line of German text (UTF-8), which every
// device shows beside the picture: the room's code, the other player, whose
// turn it is, the round trip, and a moment's sign for a key out of turn.
#include <optional>
#include <string>

#include "platform/net/net_session.hpp"

namespace platform::net {

struct NetStatus {
  enum class Link { connecting, open, reconnecting };
  Link link = Link::connecting;
  NetSession::View session;
  std::optional<int> round_trip_ms;  // from the latest ping
  bool key_refused = false;          // a key was typed out of turn a moment ago
  bool left = false;                 // this player pressed F1
};

// "Raum HKYC34  Spieler 2 da  Spieler 1 ist am Zug  12 ms", and so on.
std::string status_line(const NetStatus& status);

}  // namespace platform::net
