/*
 * Turns one snapshot of the connection and the session into a single line of text. The checks run
 * from the states that replace the whole line to the parts that merely add to it, so an early
 * return hides everything below it. Nothing is kept between calls.
 */
#include "platform/net/net_status.hpp"

#include <algorithm>

namespace platform::net {
namespace {

std::string presence_text(int seat, Presence presence) {
  const std::string who = "Spieler " + std::to_string(seat);
  switch (presence) {
    case Presence::here: return who + " da";
    case Presence::away: return who + " weg";
    case Presence::quiet: return who + " antwortet nicht";
    case Presence::gone: return who + " hat das Spiel verlassen";
  }
  // Reached by a value that is none of the four enumerators, as the switch has no default.
  return who;
}

}  // namespace

std::string status_line(const NetStatus& status) {
  const NetSession::View& session = status.session;
  if (status.left) return "Netzspiel verlassen";
  if (session.problem) return *session.problem + "  (F1 beendet)";
  if (!session.in_room) return "Verbinde mit dem Spielserver ...";
  std::string text = "Raum " + session.code;
  // all_of is true for an empty map, so the first test keeps a room with no known peers from
  // counting as left by everyone.
  const bool everyone_gone =
      !session.peers.empty() && std::all_of(session.peers.begin(), session.peers.end(),
                                            [](const auto& peer) { return peer.second == Presence::gone; });
  if (status.link == NetStatus::Link::reconnecting) {
    // A host that ran the relay itself and left takes the relay with it: its leaving is the news.
    if (!everyone_gone) return text + "  Verbindung zum Spielserver verloren, neuer Versuch ...";
    for (const auto& [seat, presence] : session.peers) text += "  " + presence_text(seat, presence);
    return text + "  (F1 beendet)";
  }
  if (session.seat == kSpectatorSeat) text += "  Zuschauer";
  // Seat 1 waits for player 2, a player in another seat for player 1.
  if (session.peers.empty() && session.seat != kSpectatorSeat) {
    text += "  warte auf Spieler " + std::to_string(session.seat == 1 ? 2 : 1);
  }
  for (const auto& [seat, presence] : session.peers) text += "  " + presence_text(seat, presence);
  if (!session.visitor.empty()) text += "  Besuch mit anderer Version " + session.visitor + " abgewiesen";
  // Leaves out the turn, which still moves with the keys being applied.
  if (session.catching_up) return text + "  hole das Spiel auf ...";
  if (!session.peers.empty()) {
    if (status.key_refused) text += "  Nicht am Zug:";
    text += "  Spieler " + std::to_string(session.turn) + " ist am Zug";
  }
  if (status.round_trip_ms) text += "  " + std::to_string(*status.round_trip_ms) + " ms";
  return text;
}

}  // namespace platform::net
