// The one network player over a fake transport: the test opens, refuses and
// drops the connection, speaks as the relay, moves the clock and types keys,
// and reads what the player sent and what the console got.
#include "platform/net/net_player.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.hpp"
#include "support/console_fixture.hpp"

namespace platform::net {
namespace {

// Console times are in nanoseconds; the tests count in milliseconds through this factor, as in
// 5000 * kMs.
constexpr console::Nanos kMs = console::kMillisecond;

// Stands between the player and the test. The player calls open, send and close, while the test
// calls accept, drop and relay, which run the listener's callbacks directly. What the player does
// in a callback is therefore finished when the test's next line runs.
class FakeTransport final : public Transport {
 public:
  // Opening only counts the try and leaves the link down. The test then decides whether the try
  // succeeds with accept() or fails with drop().
  void open() override {
    ++opens;
    is_open = false;
  }
  // The text is filed by the state of the link, so `sent` holds only what went out on an open
  // connection and a test can prove that nothing was handed over while it was down.
  void send(std::string_view text) override {
    // Beast's client queues what comes while it opens, ahead of the player's first message.
    (is_open ? sent : given_while_down).emplace_back(text);
  }
  void close() override { is_open = false; }

  // The flag is set before the callback because the player sends its first message from inside
  // on_open(); the other way round, that message would be filed as given while down.
  void accept() {
    is_open = true;
    listener_->on_open();
  }
  // The link counts as down before the player hears of it, so anything it sent in answer would
  // land in given_while_down.
  void drop() {
    is_open = false;
    listener_->on_lost("dropped");
  }
  void relay(std::string_view text) { listener_->on_message(text); }
  // Taking empties the list, so each look shows only what was sent since the one before.
  std::vector<std::string> take() { return std::exchange(sent, {}); }

  std::vector<std::string> sent;
  std::vector<std::string> given_while_down;
  int opens = 0;
  bool is_open = false;
};

// The members are public because the stage functions below are free lambdas that get a Player& and
// drive its transport and player from outside.
class Player : public testing_support::ConsoleTest {
 public:
  // The name must be one the console knows, as the result is dereferenced unchecked.
  static console::KeyPress key(std::string_view name) { return *console::key_from_name(name); }
  static std::string code_of(std::string_view name) { return std::to_string(key_code(key(name))); }
  // Reading drains the console's queue, so a second call returns only keys that came after the
  // first. Some tests call it just to throw away what is there.
  static std::string typed() {
    std::string text;
    while (console::key_waiting() != 0) text += console::read_key();
    return text;
  }

  // The same code is set for each role, though a host's request does not carry it: its room gets a
  // code from the relay's answer.
  void start(NetPlayer::Role role) {
    NetPlayer::Start start;
    start.role = role;
    start.code = *RoomCode::from("ACDE34");
    start.id = *Word::from("1.0.0-2222bbbb");
    player.start(start);
  }
  // In the room with the other player there, as seat 1 unless told.
  void playing(int seat = 1) {
    // Seat 1 belongs to the player who hosts, seat 2 to the one who joins.
    start(seat == 1 ? NetPlayer::Role::host : NetPlayer::Role::join);
    transport.accept();
    transport.relay("room ACDE34 " + std::to_string(seat) + " tok3n 0");
    // 3 - seat names the other of the two players: 1 gives 2 and 2 gives 1.
    transport.relay("peer " + std::to_string(3 - seat) + " here");
    // This step gets the first ping out of the way, and the take() after it drops that ping and
    // the request for the room, so a test starts with an empty list.
    player.step(0);  // the first ping goes out
    transport.take();
  }
  // Looks through everything sent since the last take and discards it all, not just the text it
  // looked for. Two calls in a row cannot ask about the same messages.
  bool sent(std::string_view text) {
    const std::vector<std::string> all = transport.take();
    return std::find(all.begin(), all.end(), text) != all.end();
  }

  int prompt = 1;
  // This clock is separate from the time given to step(). Key delays run on the step's time, while
  // pings, pauses between tries and the time a refusal is shown run on this one.
  console::Nanos now = 1000 * kMs;
  FakeTransport transport;
  // The player is declared last because it is built on the transport and its callbacks read
  // `prompt` and `now`; members are destroyed in reverse order, so it also goes first. The
  // callbacks read these members on each call, so a test changes the turn or the time by
  // assignment.
  NetPlayer player{NetSession::Game{[this] { return prompt; }, [] { return std::uint64_t{0xabc}; }}, transport,
                   nullptr, [this] { return now; }};
};

TEST_F(Player, AsksForItsRoleOnceTheConnectionIsOpen) {
  const std::pair<NetPlayer::Role, const char*> kCases[] = {
      {NetPlayer::Role::host, "host 1.0.0-2222bbbb 0"},
      {NetPlayer::Role::join, "join ACDE34 1.0.0-2222bbbb"},
      {NetPlayer::Role::watch, "watch ACDE34 1.0.0-2222bbbb"},
  };
  for (const auto& [role, asked] : kCases) {
    // Each role gets its own transport and player, so the counts start at zero. The fixture's own
    // player is never started here.
    FakeTransport fake;
    NetPlayer fresh{NetSession::Game{[] { return 1; }, [] { return std::uint64_t{0}; }}, fake};
    NetPlayer::Start start;
    start.role = role;
    start.code = *RoomCode::from("ACDE34");
    start.id = *Word::from("1.0.0-2222bbbb");
    fresh.start(start);
    EXPECT_EQ(fake.opens, 1);
    EXPECT_TRUE(fake.sent.empty()) << "nothing before the connection is open";
    fake.accept();
    EXPECT_EQ(fake.take(), std::vector<std::string>{asked});
  }
}

// A typed key passes two gates after a loss: the connection must open again, and the room must
// answer the resume. The test steps the player after each to show that only the second lets the
// key out.
TEST_F(Player, KeysTypedWhileTheLinkIsDownGoOutOnceAfterTheResume) {
  playing();
  transport.drop();
  player.local_key(key("N"));
  player.step(0);
  EXPECT_EQ(transport.opens, 2) << "tried again at once";
  transport.accept();
  // The last number is the newest stream key this player has received. None had come, so it is 0.
  EXPECT_EQ(transport.take(), std::vector<std::string>{"resume ACDE34 tok3n 0"});
  player.step(0);
  EXPECT_TRUE(transport.take().empty()) << "the key waits for the room to take this player back";
  transport.relay("resumed 1");
  player.step(0);
  EXPECT_EQ(transport.take(), std::vector<std::string>{"key 1 0 " + code_of("N")});
  player.step(0);
  EXPECT_TRUE(transport.take().empty()) << "once";
}

// With the link down, each step has two jobs: play what already arrived and look after the next
// try to connect. The first step here does both.
TEST_F(Player, KeysThatCameBeforeALossArePlayedWhileTheLinkIsDownAndNothingGoesOutOnIt) {
  playing();
  transport.relay("seq 1 1 0 " + code_of("N"));
  transport.relay("seq 2 1 5000 " + code_of("E"));
  transport.drop();
  EXPECT_EQ(player.step(0).kind, NetPlayer::Step::Kind::delivered);
  EXPECT_EQ(transport.opens, 2) << "tried again at once";
  const NetPlayer::Step live = player.step(0);
  EXPECT_EQ(live.kind, NetPlayer::Step::Kind::wait_until);
  // The second key has a delay of 5000 ms, counted from the step's time of 0 and not from the
  // fixture's clock, which stands at 1000 ms.
  EXPECT_EQ(live.until, 5000 * kMs);
  transport.drop();  // the try failed
  // Two things are now due, the next try after the first pause and the key at 5000 ms. The step
  // must name the earlier one, or the player would sleep through its chance to reconnect.
  EXPECT_EQ(player.step(0).until, NetPlayer::kFirstPause) << "a key's delay does not hold back the next try";
  EXPECT_EQ(typed(), "N");
  EXPECT_TRUE(transport.given_while_down.empty()) << "the hash of a key played offline is not sent";
  now += NetPlayer::kFirstPause;
  player.step(0);
  transport.accept();
  // The resume names 2 although the second key is still waiting to be played: what counts is what
  // was received, so the relay need not send it again.
  EXPECT_EQ(transport.take(), std::vector<std::string>{"resume ACDE34 tok3n 2"});
}

// All the messages arrive before the first step, as they would when the network runs ahead of the
// game. The end of the room must not throw away keys already in hand.
TEST_F(Player, ASpectatorPlaysTheKeysThatCameBeforeTheRoomEnded) {
  start(NetPlayer::Role::watch);
  transport.accept();
  transport.relay("room ACDE34 0 tok3n 0");
  transport.relay("peer 1 here");
  transport.relay("peer 2 here");
  transport.relay("seq 1 1 0 " + code_of("N"));
  transport.relay("seq 2 1 0 " + code_of("E"));
  // The players left, and the relay ended the room before the game's thread came round.
  transport.relay("peer 1 gone");
  transport.relay("peer 2 gone");
  transport.relay("refused gone");
  transport.drop();
  EXPECT_EQ(player.step(0).kind, NetPlayer::Step::Kind::delivered);
  EXPECT_EQ(player.step(0).kind, NetPlayer::Step::Kind::delivered);
  EXPECT_EQ(typed(), "NE");
  const NetPlayer::Step after = player.step(0);
  EXPECT_EQ(after.kind, NetPlayer::Step::Kind::wait);
  // Once both keys are played nothing is due any more, neither a ping nor a try to reconnect, so
  // the step gives no time to wake at.
  EXPECT_EQ(after.after, 0);
  EXPECT_TRUE(player.session().quiet());
  EXPECT_EQ(player.ending(), Ending::none);
  EXPECT_EQ(transport.opens, 1) << "an ended room is not resumed";
}

// The first try after a loss is made at once; the pauses apply only after a try that failed. They
// double from 250 ms and stay at 2000 ms.
TEST_F(Player, ResumesBackOffToTwoSeconds) {
  playing();
  transport.drop();
  player.step(0);
  ASSERT_EQ(transport.opens, 2);
  const console::Nanos kPauses[] = {250 * kMs, 500 * kMs, 1000 * kMs, 2000 * kMs, 2000 * kMs};
  for (const console::Nanos pause : kPauses) {
    transport.drop();  // the try failed
    const int opens = transport.opens;
    // The clock stops one millisecond short of the pause, where the step must report exactly that
    // millisecond as left and open nothing. The next millisecond brings the try.
    now += pause - kMs;
    EXPECT_EQ(player.step(0).after, kMs) << pause;
    EXPECT_EQ(transport.opens, opens) << "not before its time: " << pause;
    now += kMs;
    player.step(0);
    EXPECT_EQ(transport.opens, opens + 1) << pause;
  }
  transport.accept();
  transport.relay("resumed 1");
  transport.drop();
  player.step(0);
  // One open at the start, one right after the loss and five in the loop make 7. The eighth comes
  // without a pause because the answered resume cleared the back-off.
  EXPECT_EQ(transport.opens, 8) << "a resume that worked starts the back-off afresh";
}

// F1 reaches this machine's game in every state of the network, and when the
// game is over the room hears that this player left, wherever a connection
// is there to say it.
struct Stage {
  // Becomes part of the test's name, so it must be unique and use only letters, digits and
  // underscores.
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything and work only
  // through the fixture they are given.
  void (*reach)(Player&);
  // True where the transport is open, even if the room is gone or the games differ: the bye
  // depends on the connection and not on the state of the game.
  bool says_bye;
};

class PlayerAtStage : public Player, public ::testing::WithParamInterface<Stage> {};

TEST_P(PlayerAtStage, F1GoesStraightToTheGameAndLeavingSaysBye) {
  GetParam().reach(*this);
  // Empties the console of keys the stage played, so that what is read next can only be the F1.
  typed();
  player.local_key(key("F1"));
  // F1 reads as a NUL followed by a semicolon. The explicit length of 2 is needed because the NUL
  // would end the string at once.
  EXPECT_EQ(typed(), std::string("\0;", 2));
  player.step(0);
  // sent() also clears the list, including what the stage itself sent. That is why the check after
  // leave() can compare the whole list with a single bye.
  EXPECT_FALSE(sent("key 1 0 " + code_of("F1"))) << "never into the stream";
  player.leave();  // the game ended
  EXPECT_EQ(transport.sent, GetParam().says_bye ? std::vector<std::string>{"bye"} : std::vector<std::string>{});
  EXPECT_EQ(player.status(), "Netzspiel verlassen");
  transport.take();
  player.leave();
  player.step(0);
  EXPECT_TRUE(transport.take().empty()) << "once, and nothing after";
}

INSTANTIATE_TEST_SUITE_P(
    EveryStage, PlayerAtStage,
    ::testing::Values(
        Stage{"connecting", [](Player& t) { t.start(NetPlayer::Role::host); }, false},
        Stage{"waiting_for_the_other_player",
              [](Player& t) {
                t.start(NetPlayer::Role::host);
                t.transport.accept();
                t.transport.relay("room ACDE34 1 tok3n 0");
              },
              true},
        Stage{"playing_with_other_keys_typed_before",
              [](Player& t) {
                t.playing();
                t.player.local_key(Player::key("N"));
                // Only one key can be under way to the relay at a time, so this one has to wait
                // behind the first. F1 must not queue behind either.
                t.player.local_key(Player::key("J"));
              },
              true},
        Stage{"the_link_down",
              [](Player& t) {
                t.playing();
                t.transport.drop();
              },
              false},
        Stage{"the_games_differ",
              [](Player& t) {
                t.playing();
                t.transport.relay("seq 1 1 0 " + Player::code_of("N"));
                t.player.step(0);
                // The first step puts the key into the console and the second makes this machine's
                // hash of it, 0xabc from the fixture. The peer's def then differs.
                t.player.step(0);
                t.transport.relay("peerhash 2 1 def");
              },
              true},
        Stage{"the_room_gone",
              [](Player& t) {
                t.playing();
                // The relay refuses but the transport stays open, unlike after drop(), so the bye
                // can still go out.
                t.transport.relay("refused gone");
              },
              true},
        Stage{"the_other_player_gone",
              [](Player& t) {
                t.playing();
                t.transport.relay("peer 2 gone");
              },
              true}),
    [](const ::testing::TestParamInfo<Stage>& info) { return std::string(info.param.name); });

// One player runs through all the cases, so each message also has to replace the state the one
// before it left. The text is searched for and not compared whole, since the status carries other
// parts too.
TEST_F(Player, TheStatusFollowsTheOtherPlayer) {
  playing();
  const std::pair<const char*, const char*> kCases[] = {
      {"peer 2 away", "Spieler 2 weg"},
      {"peer 2 quiet", "Spieler 2 antwortet nicht"},
      {"peer 2 here", "Spieler 2 da"},
      {"peer 2 gone", "Spieler 2 hat das Spiel verlassen"},
      {"visitor 1.0.1-1111aaaa", "Besuch mit anderer Version 1.0.1-1111aaaa abgewiesen"},
  };
  for (const auto& [message, shown] : kCases) {
    transport.relay(message);
    EXPECT_NE(player.status().find(shown), std::string::npos) << message << ": " << player.status();
  }
}

// Counts the redraws it is asked for.
class CountingDevice final : public console::Device {
 public:
  console::Nanos now() override { return 0; }
  // Returns at once, so nothing in a test really waits.
  void wait_until(console::Nanos) override {}
  void screen_changed() override { ++redraws; }
  int redraws = 0;
};

TEST_F(Player, TheDeviceRedrawsOnlyWhenTheStatusReadsDifferently) {
  playing();
  CountingDevice device;
  // This call makes the device known to the player, which afterwards asks it to redraw from inside
  // the relay's messages. The call may ask for a redraw itself, so the count is set back to zero.
  player.empty_poll(device, 0);
  device.redraws = 0;
  transport.relay("peer 2 away");
  EXPECT_EQ(device.redraws, 1);
  transport.relay("seq 1 2 5000 " + code_of("N"));
  transport.relay("pong 1");
  EXPECT_EQ(device.redraws, 1) << "a key on its way changes no status; a redraw now holds its picture back a frame";
  transport.relay("peer 2 here");
  EXPECT_EQ(device.redraws, 2);
}

TEST_F(Player, ADesyncStopsTheKeysAndEndsNotCleanly) {
  playing();
  transport.relay("seq 1 1 0 " + code_of("N"));
  player.step(0);
  player.step(0);
  transport.relay("peerhash 2 1 def");
  EXPECT_EQ(player.ending(), Ending::desync);
  // It is seat 1's prompt and the connection is open, so nothing but the stop can hold this key
  // back.
  player.local_key(key("J"));
  player.step(0);
  EXPECT_FALSE(sent("key 1 0 " + code_of("J")));
  EXPECT_NE(player.status().find("die Spiele weichen ab"), std::string::npos) << player.status();
}

// A ping carries the clock's value and the pong brings it back, so the round trip is the clock now
// less that number: 12 ms here, with no list of open pings needed.
TEST_F(Player, PingsEveryTwentySecondsAndShowsTheRoundTrip) {
  start(NetPlayer::Role::host);
  transport.accept();
  transport.relay("room ACDE34 1 tok3n 0");
  transport.take();
  const NetPlayer::Step first = player.step(0);
  EXPECT_EQ(transport.take(), std::vector<std::string>{"ping " + std::to_string(now)});
  EXPECT_EQ(first.after, NetPlayer::kPingEvery) << "the waiting game wakes for the next ping only";
  now += 12 * kMs;
  transport.relay("pong " + std::to_string(now - 12 * kMs));
  EXPECT_NE(player.status().find("12 ms"), std::string::npos) << player.status();
  // The clock has moved 12 ms already, so this brings it to one millisecond before kPingEvery,
  // counted from the first ping and not from its pong.
  now += NetPlayer::kPingEvery - 13 * kMs;
  player.step(0);
  EXPECT_TRUE(transport.take().empty());
  now += kMs;
  player.step(0);
  EXPECT_EQ(transport.take().size(), 1u);
}

TEST_F(Player, AKeyOutOfTurnShowsItsRefusalForAMoment) {
  playing();
  prompt = 2;
  player.local_key(key("N"));
  const NetPlayer::Step step = player.step(0);
  EXPECT_TRUE(step.status_changed);
  // The next ping is further off than the end of the refusal, so the step asks to be woken when
  // the text has to go.
  EXPECT_EQ(step.after, NetPlayer::kRefusalShown);
  EXPECT_TRUE(transport.take().empty());
  EXPECT_NE(player.status().find("Nicht am Zug:  Spieler 2 ist am Zug"), std::string::npos) << player.status();
  now += NetPlayer::kRefusalShown;
  // The step that takes the refusal away must report a change too, or the old text would stay on
  // the screen.
  EXPECT_TRUE(player.step(0).status_changed);
  EXPECT_EQ(player.status().find("Nicht am Zug"), std::string::npos) << player.status();
}

TEST_F(Player, KeysTypedBeforeTheOtherPlayerCameAreNotKept) {
  start(NetPlayer::Role::host);
  transport.accept();
  transport.relay("room ACDE34 1 tok3n 0");
  player.local_key(key("N"));
  // The step gives the player its chance to take up the key while nobody is there to play with.
  // The one after the peer's arrival shows that it was dropped and not just held back.
  player.step(0);
  transport.relay("peer 2 here");
  player.step(0);
  EXPECT_FALSE(sent("key 1 0 " + code_of("N")));
}

// The history count splits the stream: with 2, keys 1 and 2 are the past and are played without
// their 5000 ms delays, while key 3 is live and waits.
TEST_F(Player, TheDeviceHoldsItsPicturesWhileARejoinCatchesUpAndIsToldWhenItHas) {
  start(NetPlayer::Role::join);
  transport.accept();
  transport.relay("room ACDE34 2 tok3n 0");
  transport.relay("peer 1 here");
  EXPECT_FALSE(player.catching_up());
  transport.relay("history 2");
  EXPECT_TRUE(player.catching_up()) << "before the history's first key";
  transport.relay("seq 1 1 5000 " + code_of("N"));
  transport.relay("seq 2 1 5000 " + code_of("E"));
  transport.relay("seq 3 1 5000 " + code_of("J"));
  const NetPlayer::Step first = player.step(0);
  EXPECT_TRUE(player.catching_up());
  EXPECT_FALSE(first.status_changed);
  const NetPlayer::Step last = player.step(0);
  EXPECT_EQ(last.kind, NetPlayer::Step::Kind::delivered);
  EXPECT_FALSE(player.catching_up()) << "the live key that waits is no catch-up";
  EXPECT_TRUE(last.status_changed) << "the device must be told to show the caught-up picture";
  // Only the step that ends the catch-up reports the change; this one finds the live key waiting
  // and has nothing new to show.
  EXPECT_FALSE(player.step(0).status_changed);
}

TEST_F(Player, ASpectatorCatchesUpAtOnceAndSendsNothing) {
  start(NetPlayer::Role::watch);
  transport.accept();
  transport.relay("room ACDE34 0 tok3n 0");
  transport.relay("peer 1 here");
  transport.relay("peer 2 here");
  transport.relay("history 2");
  transport.relay("seq 1 1 5000 " + code_of("N"));
  transport.relay("seq 2 1 5000 " + code_of("E"));
  transport.relay("seq 3 1 5000 " + code_of("J"));
  EXPECT_NE(player.status().find("hole das Spiel auf"), std::string::npos) << player.status();
  EXPECT_EQ(player.step(0).kind, NetPlayer::Step::Kind::delivered);
  EXPECT_EQ(player.step(0).kind, NetPlayer::Step::Kind::delivered) << "a key of the past does not wait for its delay";
  const NetPlayer::Step live = player.step(0);
  EXPECT_EQ(live.kind, NetPlayer::Step::Kind::wait_until);
  EXPECT_EQ(live.until, 5000 * kMs);
  EXPECT_EQ(typed(), "NE");
  player.local_key(key("J"));
  // At 5000 ms the live key is due. The first step plays it and the second is where a seated
  // player would send its hash, so the silence checked below is tested at the right moment.
  player.step(5000 * kMs);
  player.step(5000 * kMs);
  const std::vector<std::string> all = transport.take();
  // The list is not expected to be empty, since a spectator still pings; only keys and hashes are
  // ruled out.
  EXPECT_TRUE(std::none_of(all.begin(), all.end(), [](const std::string& text) {
    return text.starts_with("key") || text.starts_with("hash");
  })) << "a spectator neither types nor votes";
  EXPECT_NE(player.status().find("Zuschauer"), std::string::npos) << player.status();
}

TEST_F(Player, ARefusalBeforeTheRoomIsSaidInGerman) {
  start(NetPlayer::Role::join);
  transport.accept();
  transport.relay("refused full");
  ASSERT_TRUE(player.refusal());
  EXPECT_EQ(*player.refusal(), "Der Raum ist voll: beide Spieler sind da");
  // The refusal came before any room did, so there is no game to end and the reason is read from
  // refusal() alone.
  EXPECT_EQ(player.ending(), Ending::none);
}


}  // namespace
}  // namespace platform::net
