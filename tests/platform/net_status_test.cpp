// The status line every device shows beside the picture, from what the
// network player knows.
#include "platform/net/net_status.hpp"

#include <gtest/gtest.h>

namespace platform::net {
namespace {

// Compares the German status line with the expected text, word for word, for a table of network
// states. in_room gives the common start: an open link in room HKYC34 at the given seat, where
// seat 0 is a spectator. Several states are copies of an earlier one with a field or two changed,
// so a change to one state also reaches those copied from it further down.
NetStatus in_room(int seat) {
  NetStatus status;
  status.link = NetStatus::Link::open;
  status.session.in_room = true;
  status.session.code = "HKYC34";
  status.session.seat = seat;
  return status;
}

TEST(StatusLine, SaysWhatTwoFriendsNeedToKnow) {
  struct Case {
    const char* what;
    NetStatus status;
    const char* line;
  };
  NetStatus waiting = in_room(1);
  NetStatus playing = in_room(2);
  playing.session.peers = {{1, Presence::here}};
  playing.session.turn = 1;
  playing.round_trip_ms = 12;
  NetStatus refused = playing;
  refused.key_refused = true;
  NetStatus spectator = in_room(0);
  spectator.session.peers = {{1, Presence::here}, {2, Presence::away}};
  spectator.session.turn = 2;
  // The turn stays set to 2 in the copy, yet the line shows the catching up in its place.
  NetStatus catching_up = spectator;
  catching_up.session.catching_up = true;
  // Peers, turn and round trip are still filled in, but the lost link hides them.
  NetStatus down = playing;
  down.link = NetStatus::Link::reconnecting;
  // The link is still reconnecting here; a player who is gone outranks that.
  NetStatus host_gone = down;
  host_gone.session.peers = {{1, Presence::gone}};
  NetStatus visited = waiting;
  visited.session.visitor = "1.0.1-1111aaaa";
  NetStatus stopped = playing;
  stopped.session.problem = "Den Raum gibt es nicht mehr";
  // Keeps the problem text of stopped, so this case shows that left wins over it.
  NetStatus left = stopped;
  left.left = true;
  const Case kCases[] = {
      {"connecting", NetStatus{}, "Verbinde mit dem Spielserver ..."},
      {"waiting", waiting, "Raum HKYC34  warte auf Spieler 2"},
      {"playing", playing, "Raum HKYC34  Spieler 1 da  Spieler 1 ist am Zug  12 ms"},
      {"refused", refused, "Raum HKYC34  Spieler 1 da  Nicht am Zug:  Spieler 1 ist am Zug  12 ms"},
      {"spectator", spectator, "Raum HKYC34  Zuschauer  Spieler 1 da  Spieler 2 weg  Spieler 2 ist am Zug"},
      {"catching up", catching_up, "Raum HKYC34  Zuschauer  Spieler 1 da  Spieler 2 weg  hole das Spiel auf ..."},
      {"down", down, "Raum HKYC34  Verbindung zum Spielserver verloren, neuer Versuch ..."},
      {"the host left with its relay", host_gone, "Raum HKYC34  Spieler 1 hat das Spiel verlassen  (F1 beendet)"},
      {"visited", visited, "Raum HKYC34  warte auf Spieler 2  Besuch mit anderer Version 1.0.1-1111aaaa abgewiesen"},
      {"stopped", stopped, "Den Raum gibt es nicht mehr  (F1 beendet)"},
      {"left", left, "Netzspiel verlassen"},
  };
  for (const Case& test : kCases) EXPECT_EQ(status_line(test.status), test.line) << test.what;
}

}  // namespace
}  // namespace platform::net
