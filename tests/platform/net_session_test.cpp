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
  void SetUp() override {
    ConsoleTest::SetUp();
    session.on_message("room ACDE34 1 0123456789abcdef 32");
    session.on_message("peer 2 here");
  }

  static console::KeyPress key(std::string_view name) { return *console::key_from_name(name); }
  static std::string stream(std::uint64_t seq, int seat, std::string_view name) {
    return "seq " + std::to_string(seq) + " " + std::to_string(seat) + " 0 " + std::to_string(key_code(key(name)));
  }
  std::vector<std::string> take() { return std::exchange(sent, {}); }
  // What the console's queue holds, as typed text.
  static std::string typed() {
    std::string text;
    while (console::key_waiting() != 0) text += console::read_key().front();
    return text;
  }

  int prompt = 1;
  std::uint64_t hash = 0xabc;
  std::vector<std::string> sent;
  NetSession session{NetSession::Game{[this] { return prompt; }, [this] { return hash; }},
                     [this](std::string_view text) { sent.emplace_back(text); }, nullptr};
};

TEST_F(Session, KeyCodesCarryEveryPartOfAPress) {
  for (const char* name : {"J", "Enter", "F1", "Shift+F1", "KP7", "Alt+D", "Up"}) {
    const console::KeyPress press = key(name);
    const console::KeyPress back = key_press(key_code(press));
    EXPECT_EQ(console::key_name(back), console::key_name(press)) << name;
    EXPECT_EQ(back.keypad, press.keypad) << name;
  }
}

TEST_F(Session, StreamKeysEnterTheConsoleOnePerPollWithAHashAtTheNext) {
  session.on_message(stream(1, 1, "N"));
  session.on_message(stream(2, 1, "E"));
  EXPECT_EQ(session.poll(0).kind, NetSession::Poll::Kind::delivered);
  EXPECT_EQ(typed(), "N");
  EXPECT_TRUE(take().empty()) << "the hash waits for the game to take the key";
  EXPECT_EQ(session.poll(0).kind, NetSession::Poll::Kind::delivered);
  EXPECT_EQ(take(), std::vector<std::string>{"hash 1 abc"});
  EXPECT_EQ(typed(), "E");
  EXPECT_EQ(session.poll(0).kind, NetSession::Poll::Kind::idle);
  EXPECT_EQ(take(), std::vector<std::string>{"hash 2 abc"});
}

TEST_F(Session, OwnKeysGoOneAtATimeAndOnlyAtTheOwnPrompt) {
  EXPECT_EQ(session.offer(key("N")), NetSession::Offer::sent);
  EXPECT_EQ(take(), std::vector<std::string>{"key 1 0 " + std::to_string(key_code(key("N")))});
  EXPECT_EQ(session.offer(key("N")), NetSession::Offer::busy) << "until the echo came";
  session.on_message(stream(1, 1, "N"));
  session.poll(0);
  EXPECT_EQ(session.offer(key("N")), NetSession::Offer::sent);
  session.on_message(stream(2, 1, "N"));
  session.poll(0);
  prompt = 2;
  EXPECT_EQ(session.offer(key("3")), NetSession::Offer::out_of_turn);
  EXPECT_NE(session.status().find("Spieler 2 ist am Zug"), std::string::npos) << session.status();
  EXPECT_EQ(session.offer(key("F1")), NetSession::Offer::sent) << "F1 is every seat's key";
}

TEST_F(Session, AStreamKeyOutOfTurnChangesNothing) {
  prompt = 1;
  session.on_message(stream(1, 2, "3"));
  EXPECT_EQ(session.poll(0).kind, NetSession::Poll::Kind::delivered);
  EXPECT_EQ(typed(), "");
  session.on_message(stream(2, 2, "F1"));
  session.poll(0);
  EXPECT_NE(console::key_waiting(), 0) << "F1 is every seat's, at any prompt";
}

TEST_F(Session, AKeyWithADelayWaitsForItsTime) {
  session.on_message("seq 1 2 250 " + std::to_string(key_code(key("N"))));
  prompt = 2;
  const NetSession::Poll poll = session.poll(0);
  EXPECT_EQ(poll.kind, NetSession::Poll::Kind::wait);
  EXPECT_EQ(poll.until, 250 * console::kMillisecond);
  EXPECT_EQ(session.poll(250 * console::kMillisecond).kind, NetSession::Poll::Kind::delivered);
}

TEST_F(Session, DifferentHashesStopTheGameNamingTheKey) {
  session.on_message(stream(1, 1, "N"));
  session.poll(0);
  session.poll(0);
  session.on_message("peerhash 2 1 abc");
  EXPECT_FALSE(session.stopped());
  session.on_message(stream(2, 1, "N"));
  session.poll(0);
  hash = 0xdef;
  session.poll(0);
  session.on_message("peerhash 2 2 abc");
  ASSERT_TRUE(session.stopped());
  EXPECT_EQ(*session.stopped(), "Netzspiel angehalten: die Spiele weichen ab (nach Taste 2)");
  session.on_message(stream(3, 1, "N"));
  EXPECT_EQ(session.poll(0).kind, NetSession::Poll::Kind::idle) << "no key is taken any more";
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
  EXPECT_EQ(session.status(), "Verbindung zum Spielserver verloren");
  EXPECT_EQ(session.take_resume_message(), "resume ACDE34 0123456789abcdef 1");
  EXPECT_FALSE(session.take_resume_message()) << "once for each loss";
  session.on_message("resumed 1");
  EXPECT_EQ(take(), std::vector<std::string>{"key 1 0 " + std::to_string(key_code(key("N")))});
  EXPECT_FALSE(session.take_resume_message());
  session.on_message(stream(1, 1, "N"));  // sent again by a relay that did not know what was seen
  session.on_message(stream(2, 1, "N"));
  EXPECT_EQ(session.poll(0).kind, NetSession::Poll::Kind::delivered);
  EXPECT_EQ(session.poll(0).kind, NetSession::Poll::Kind::idle) << "each key once";
}

TEST_F(Session, ARoomGoneEndsTheGame) {
  session.on_message("refused gone");
  ASSERT_TRUE(session.stopped());
  EXPECT_EQ(*session.stopped(), "the room is gone");
}

TEST_F(Session, RefusalsOfAJoinSayWhy) {
  const std::pair<const char*, const char*> kCases[] = {
      {"refused unknown", "no room with this code"},
      {"refused full", "the room is full"},
      {"refused version 1111", "the other game is another version (1111, this one 2222)"},
      {"refused limit", "the relay refuses more for now; try again in a minute"},
  };
  for (const auto& [answer, said] : kCases) {
    NetSession* relay_answers = nullptr;
    NetSession joining{NetSession::Game{[] { return 1; }, [] { return std::uint64_t{0}; }},
                       [&](std::string_view) { relay_answers->on_message(answer); }, nullptr};
    relay_answers = &joining;
    const auto error = joining.join(*RoomCode::from("ACDE34"), *Word::from("2222"), std::chrono::seconds(5));
    ASSERT_TRUE(error) << answer;
    EXPECT_EQ(*error, said);
  }
}

}  // namespace
}  // namespace platform::net
