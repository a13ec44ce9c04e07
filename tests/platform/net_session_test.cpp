// The network session between a device and the console: a fake game says
// whose prompt it is and what its hash is; the relay is a list of what the
// session sent and the messages the test gives it.
#include "platform/net/net_session.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.hpp"
#include "support/console_fixture.hpp"

namespace platform::net {
namespace {

class Session : public testing_support::ConsoleTest {
 protected:
  // The base class has to set up first. Then the session gets the relay's two answers directly,
  // with no transport between, so each test starts in seat 1 with the other player there.
  void SetUp() override {
    ConsoleTest::SetUp();
    session.on_message("room ACDE34 1 0123456789abcdef 32");
    session.on_message("peer 2 here");
  }

  static console::KeyPress key(std::string_view name) { return *console::key_from_name(name); }
  // Builds a stream key without a delay: stream(2, 1, "N") is "seq 2 1 0 " and the code of N. The
  // seat is the player who typed the key.
  static std::string stream(std::uint64_t seq, int seat, std::string_view name) {
    return "seq " + std::to_string(seq) + " " + std::to_string(seat) + " 0 " + std::to_string(key_code(key(name)));
  }
  std::vector<std::string> take() { return std::exchange(sent, {}); }
  // What the console's queue holds, as typed text.
  static std::string typed() {
    // Takes only the first character of each press, which is enough for letters and digits; a key
    // such as F1, read as two characters, would show up as a lone NUL.
    std::string text;
    while (console::key_waiting() != 0) text += console::read_key().front();
    return text;
  }

  int prompt = 1;
  std::uint64_t hash = 0xabc;
  // Declared before the session, whose send callback appends to it.
  std::vector<std::string> sent;
  NetSession session{NetSession::Game{[this] { return prompt; }, [this] { return hash; }},
                     [this](std::string_view text) { sent.emplace_back(text); }, nullptr};
};

// The code must survive the way out and back. The keypad flag is compared apart from the name, as
// it is a part of the press in its own right.
TEST_F(Session, KeyCodesCarryEveryPartOfAPress) {
  for (const char* name : {"J", "Enter", "F1", "Shift+F1", "KP7", "Alt+D", "Up"}) {
    const console::KeyPress press = key(name);
    const console::KeyPress back = key_press(key_code(press));
    EXPECT_EQ(console::key_name(back), console::key_name(press)) << name;
    EXPECT_EQ(back.keypad, press.keypad) << name;
  }
}

// A hash describes the game after it took a key, and the session cannot know that before the next
// poll. Each poll therefore first reports on the key before and then hands over the next.
TEST_F(Session, StreamKeysEnterTheConsoleOnePerPollWithAHashAtTheNext) {
  session.on_message(stream(1, 1, "N"));
  session.on_message(stream(2, 1, "E"));
  EXPECT_EQ(session.poll(0).kind, NetSession::Poll::Kind::delivered);
  EXPECT_EQ(typed(), "N");
  EXPECT_TRUE(take().empty()) << "the hash waits for the game to take the key";
  EXPECT_EQ(session.poll(0).kind, NetSession::Poll::Kind::delivered);
  EXPECT_EQ(take(), std::vector<std::string>{"hash 1 abc"});
  EXPECT_EQ(typed(), "E");
  // With no key left the poll is idle, but it still owes the hash of the last one and sends it.
  EXPECT_EQ(session.poll(0).kind, NetSession::Poll::Kind::idle);
  EXPECT_EQ(take(), std::vector<std::string>{"hash 2 abc"});
}

// A typed key does not go into the console when it is sent. It comes back in the stream like
// anybody's key, and until it is applied no other key is accepted.
TEST_F(Session, OwnKeysGoOneAtATimeAndOnlyAtTheOwnPrompt) {
  EXPECT_EQ(session.offer(key("N")), NetSession::Offer::sent);
  EXPECT_EQ(take(), std::vector<std::string>{"key 1 0 " + std::to_string(key_code(key("N")))});
  EXPECT_EQ(session.offer(key("N")), NetSession::Offer::busy) << "until the echo came";
  session.on_message(stream(1, 1, "N"));
  session.poll(0);
  // Two polls per key: the first puts it into the console, the second finds it taken and frees the
  // session for the next offer.
  session.poll(0);  // the game took the key
  EXPECT_EQ(session.offer(key("N")), NetSession::Offer::sent);
  session.on_message(stream(2, 1, "N"));
  session.poll(0);
  session.poll(0);
  prompt = 2;
  EXPECT_EQ(session.offer(key("3")), NetSession::Offer::out_of_turn);
  EXPECT_EQ(session.offer(key("F1")), NetSession::Offer::out_of_turn) << "F1 leaves this machine only, never the stream";
}

// The other player's key is still to be applied (or still in the console's
// queue): a local key waits, to be judged at the prompt that key leads to.
TEST_F(Session, AKeyIsJudgedAtThePromptItWillMeet) {
  prompt = 2;
  session.on_message(stream(1, 2, "3"));
  EXPECT_EQ(session.offer(key("N")), NetSession::Offer::busy) << "the stream key is not applied yet";
  ASSERT_EQ(session.poll(0).kind, NetSession::Poll::Kind::delivered);
  EXPECT_EQ(session.offer(key("N")), NetSession::Offer::busy) << "the game has not taken the key yet";
  // The fake game reads no keys, so the test moves the prompt by hand. The poll that follows is
  // needed as well, because only there does the session see that the key was taken.
  prompt = 1;  // the game took it: now seat 1's prompt
  session.poll(0);
  EXPECT_EQ(session.offer(key("N")), NetSession::Offer::sent);
}

// Whichever machine is behind, the hashes of one key meet and are compared.
TEST_F(Session, AHashFromAheadIsComparedWhenTheOwnCopyOfTheKeyComes) {
  session.on_message(stream(1, 1, "N"));
  // The first number is the seat that speaks, the second the key, the third the hash. It arrives
  // before this machine has a hash to compare, so it has to be kept until then.
  session.on_message("peerhash 2 1 def");  // the other machine applied key 1 first
  session.poll(0);
  EXPECT_FALSE(session.stopped()) << "this machine's hash of key 1 is still to come";
  // Now this machine's hash of key 1 is made, abc against the kept def, and the session stops.
  session.poll(0);
  ASSERT_TRUE(session.stopped());
  EXPECT_EQ(session.ending(), Ending::desync);
}

TEST_F(Session, AStreamKeyOutOfTurnChangesNothing) {
  prompt = 1;
  session.on_message(stream(1, 2, "3"));
  // The key is used up and the stream moves on, though nothing reaches the console. Refusing to
  // pass it would block the keys behind it.
  EXPECT_EQ(session.poll(0).kind, NetSession::Poll::Kind::delivered);
  EXPECT_EQ(typed(), "");
  session.on_message(stream(2, 1, "F1"));
  session.poll(0);
  session.poll(0);
  EXPECT_EQ(console::key_waiting(), 0) << "another machine's F1 leaves only that machine's game";
}

TEST_F(Session, AKeyWithADelayWaitsForItsTime) {
  session.on_message("seq 1 2 250 " + std::to_string(key_code(key("N"))));
  prompt = 2;
  const NetSession::Poll poll = session.poll(0);
  EXPECT_EQ(poll.kind, NetSession::Poll::Kind::wait);
  // The delay is counted from the poll's time: 0 plus 250 ms. Polling at exactly that time already
  // delivers the key.
  EXPECT_EQ(poll.until, 250 * console::kMillisecond);
  EXPECT_EQ(session.poll(250 * console::kMillisecond).kind, NetSession::Poll::Kind::delivered);
}

// Key 1 gives abc on both sides and the game goes on, which shows that hashes are compared key by
// key. Only key 2 differs, and the text names it.
TEST_F(Session, DifferentHashesStopTheGameNamingTheKey) {
  session.on_message(stream(1, 1, "N"));
  session.poll(0);
  session.poll(0);
  session.on_message("peerhash 2 1 abc");
  EXPECT_FALSE(session.stopped());
  session.on_message(stream(2, 1, "N"));
  session.poll(0);
  // Changed between the delivery and the next poll, as if this key had led the game to another
  // state. Setting it earlier would leave that order untested.
  hash = 0xdef;
  session.poll(0);
  session.on_message("peerhash 2 2 abc");
  ASSERT_TRUE(session.stopped());
  EXPECT_EQ(*session.stopped(), "Netzspiel angehalten: die Spiele weichen ab (nach Taste 2)");
  session.on_message(stream(3, 1, "N"));
  EXPECT_EQ(session.poll(0).kind, NetSession::Poll::Kind::idle) << "no key is taken any more";
  // A stopped session answers busy and not out_of_turn, though the prompt is its own.
  EXPECT_EQ(session.offer(key("N")), NetSession::Offer::busy);
}

TEST_F(Session, ALostConnectionSaysSoAndResumesWithTheKeyInFlightSentAgain) {
  session.on_message(stream(1, 1, "N"));
  EXPECT_EQ(session.poll(0).kind, NetSession::Poll::Kind::delivered);
  session.poll(0);
  ASSERT_EQ(session.offer(key("N")), NetSession::Offer::sent);
  take();
  session.on_lost("reset");
  EXPECT_FALSE(session.stopped()) << "a room's connection is resumed";
  EXPECT_FALSE(session.connected());
  // The code and the token come from the room's first answer, and 1 is the last stream key
  // received.
  EXPECT_EQ(session.take_resume_message(), "resume ACDE34 0123456789abcdef 1");
  EXPECT_FALSE(session.take_resume_message()) << "once for each loss";
  session.on_message("resumed 1");
  // The key goes out again with its old id of 1, the same one it had before the loss, so both
  // copies can be known as one key.
  EXPECT_EQ(take(), std::vector<std::string>{"key 1 0 " + std::to_string(key_code(key("N")))});
  EXPECT_FALSE(session.take_resume_message());
  session.on_message(stream(1, 1, "N"));  // sent again by a relay that did not know what was seen
  session.on_message(stream(2, 1, "N"));
  EXPECT_EQ(session.poll(0).kind, NetSession::Poll::Kind::delivered);
  // Number 1 was already played, so its second copy is passed over without a poll of its own.
  // Number 2 is the one delivered, and nothing is left after it.
  EXPECT_EQ(session.poll(0).kind, NetSession::Poll::Kind::idle) << "each key once";
}

TEST_F(Session, ARoomGoneEndsTheGame) {
  session.on_message("refused gone");
  ASSERT_TRUE(session.stopped());
  EXPECT_EQ(*session.stopped(), "Den Raum gibt es nicht mehr");
  // This session already had a seat, so the lost room counts as the end of a game. The same
  // refusal before any room, in the next test, leaves the ending at none.
  EXPECT_EQ(session.ending(), Ending::room_lost);
}

TEST(SessionRefusals, EachSaysWhyInGerman) {
  // Of the other side's version, a bare row of hex digits is cut to its first eight,
  // 0123456789abcdef to 01234567, while one such as 1.0.1-1111aaaa is shown whole.
  const std::pair<const char*, const char*> kCases[] = {
      {"refused unknown", "Kein Raum mit diesem Code"},
      {"refused full", "Der Raum ist voll: beide Spieler sind da"},
      {"refused version 1.0.1-1111aaaa", "Das andere Spiel ist eine andere Version (dort 1.0.1-1111aaaa, hier 1.0.0-2222bbbb)"},
      {"refused version 0123456789abcdef", "Das andere Spiel ist eine andere Version (dort 01234567, hier 1.0.0-2222bbbb)"},
      {"refused limit", "Der Spielserver nimmt gerade nichts an; in einer Minute noch einmal versuchen"},
      {"refused gone", "Den Raum gibt es nicht mehr"},
      {"refused token", "Der Raum kennt diesen Spieler nicht"},
      {"refused spectators", "Der Raum hat keinen Platz mehr f\u00fcr Zuschauer"},
  };
  for (const auto& [answer, said] : kCases) {
    // Each answer goes to a new session that never got a room, so no refusal can hide behind an
    // earlier one.
    NetSession joining{NetSession::Game{[] { return 1; }, [] { return std::uint64_t{0}; }}, [](std::string_view) {},
                       nullptr};
    joining.on_message(answer);
    // The caller passes in its own version, which appears after "hier" where the versions differ
    // and is not used in the other texts.
    const auto error = joining.refusal("1.0.0-2222bbbb");
    ASSERT_TRUE(error) << answer;
    EXPECT_EQ(*error, said);
    EXPECT_EQ(joining.ending(), Ending::none) << "no game was lost: " << answer;
  }
}

}  // namespace
}  // namespace platform::net
