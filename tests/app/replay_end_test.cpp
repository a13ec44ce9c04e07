// When the replay tool's network player stops waiting, from the relay's news
// in the order it came, the link's loss among it.
#include "app/replay_end.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.hpp"
#include "support/console_fixture.hpp"

namespace {

using platform::net::NetSession;

// A marker within the news, not a line from the relay: the loop below turns it into on_lost().
constexpr const char* kLost = "(the link went)";

struct Case {
  const char* name;
  std::vector<std::string> heard;
  int polls;  // empty polls before the question, each plays a key or sends a hash
  bool keys_left;
  int prompt_seat;
  bool done;
};

class ReplayEnd : public testing_support::ConsoleTest {};

// Neighbouring cases mostly differ in one thing, so that each shows what tips the answer. The
// number after the room code is this player's seat: 2 for a player, 0 for the spectator. With
// prompt_seat 2 the prompt is therefore its own, with 1 the other player's.
TEST_F(ReplayEnd, APlayerStopsWaitingOnlyWhenNothingMoreCanCome) {
  // Built from the key itself, so that the "seq" lines carry a code that the session can play.
  const std::string key_n = std::to_string(platform::net::key_code(*console::key_from_name("N")));
  const Case kCases[] = {
      {"the other player left, then the relay went with it",
       {"room ACDE34 2 tok3n 0", "peer 1 here", "peer 1 gone", kLost}, 0, false, 1, true},
      {"the other player left, its last key not played yet",
       {"room ACDE34 2 tok3n 0", "peer 1 here", "seq 1 1 0 " + key_n, "peer 1 gone", kLost}, 0, false, 1, false},
      {"the other player left, its last key played",
       {"room ACDE34 2 tok3n 0", "peer 1 here", "seq 1 1 0 " + key_n, "peer 1 gone", kLost}, 2, false, 1, true},
      {"the keys used up at its own prompt",
       {"room ACDE34 2 tok3n 0", "peer 1 here"}, 0, false, 2, true},
      {"the link gone at its own prompt: it is resumed",
       {"room ACDE34 2 tok3n 0", "peer 1 here", kLost}, 0, false, 2, false},
      {"the keys used up at the other player's prompt", {"room ACDE34 2 tok3n 0", "peer 1 here"}, 0, false, 1, false},
      {"the other player away, the keys used up",
       {"room ACDE34 2 tok3n 0", "peer 1 here", "peer 1 away"}, 0, false, 1, true},
      {"the other player away, keys left: it may come back",
       {"room ACDE34 2 tok3n 0", "peer 1 here", "peer 1 away"}, 0, true, 1, false},
      {"a spectator, whose end is the room's",
       {"room ACDE34 0 tok3n 0", "peer 1 gone", "peer 2 gone", "refused gone", kLost}, 0, false, 1, false},
  };
  for (const Case& c : kCases) {
    // The session's own game always reports prompt 1 and the same hash, and what it sends is
    // discarded; a case's prompt_seat reaches only player_done().
    NetSession session(NetSession::Game{[] { return 1; }, [] { return std::uint64_t{0xabc}; }},
                       [](std::string_view) {}, nullptr);
    for (const std::string& news : c.heard) {
      if (news == kLost) {
        session.on_lost("closed");
      } else {
        session.on_message(news);
      }
    }
    // Runs after all the news is in. The same news with the other player's key is thus not done
    // after 0 polls, the key still waiting, but done after 2.
    for (int i = 0; i < c.polls; ++i) session.poll(0);
    EXPECT_EQ(app::player_done(session, c.keys_left, c.prompt_seat), c.done) << c.name;
  }
}

}  // namespace
