#include "app/replay_end.hpp"

namespace app {

bool player_done(const platform::net::NetSession& session, bool keys_left, int prompt_seat) {
  if (!session.quiet() || session.spectator()) return false;
  // The other player left: everything of theirs came before that news, whatever
  // became of the link since (a host that ran the relay itself takes it along).
  if (session.peer_gone()) return true;
  // This seat's prompt with its keys used up, or the other player away; while
  // this seat has keys left, a player who is away may still come back.
  return session.connected() && !keys_left && (prompt_seat == session.seat() || !session.peer_here());
}

}  // namespace app
