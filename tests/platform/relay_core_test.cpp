// The relay's rooms without networking: a recording output and a clock the
// test steps.
#include "platform/net/relay_core.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::net {
namespace {

// Drives RelayCore on a clock that moves only when a test adds to now. The fixture is itself the
// relay's output: what the core sends, closes or refuses is recorded in maps, and take hands out a
// connection's messages and empties its record. two_in_a_room is the usual start; it seats
// connections 1 and 2 and keeps the code and both tokens for later resumes. Tests that change a
// limit do so before the first call of core(), which builds the relay from the limits.
class Relay : public ::testing::Test, public RelayOutput {
  // Public, so that the cases of a table can act on it.
 public:
  void send(ConnectionId connection, std::string_view text) override {
    // The text is only a view, so a copy is kept for the test to read later.
    sent[connection].emplace_back(text);
    queued[connection] += text.size();
  }
  void close(ConnectionId connection, CloseCode code) override { closed[connection] = code; }
  // Reports an empty queue unless slow_readers is set, so that in the other tests no reader ever
  // seems to lag behind, although queued keeps growing.
  std::size_t backlog(ConnectionId connection) const override {
    const auto found = queued.find(connection);
    return found == queued.end() || !slow_readers ? 0 : found->second;
  }
  void refused(ConnectionId, std::string_view what) override { ++refusals[std::string(what)]; }

  RelayCore& core() {
    // The random source is a counter times an odd number: the values differ from call to call, yet
    // each run of a test sees the same ones. The counter is not set back when a test drops core_,
    // so a second relay does not repeat the tokens of the first.
    if (!core_) core_.emplace(limits, *this, [this] { return ++counter * 0x9E3779B97F4A7C15ull; });
    return *core_;
  }

  // Every message a connection got since the last call.
  std::vector<std::string> take(ConnectionId connection) { return std::exchange(sent[connection], {}); }

  void open(ConnectionId connection, std::string_view address = "127.0.0.1") {
    // A failed ASSERT leaves only this helper; the test that called it runs on.
    ASSERT_TRUE(core().open(connection, address, now));
  }
  void say(ConnectionId connection, std::string_view text) { core().receive(connection, text, now); }
  // Keys of the host, each confirmed by both seats.
  void play(int count) {
    for (int i = 0; i < count; ++i) {
      // One interval of the allowed rate for each key, so that any number of keys passes without
      // using up the burst.
      now += 1000 / limits.messages_per_second;
      // Runs on over several calls, so a second play continues the numbering. It serves as the
      // key's own number and as its number in the stream, which agree only while nobody but the
      // host types.
      ++host_keys;
      say(1, "key " + std::to_string(host_keys) + " 0 " + std::to_string(100 + host_keys));
      say(1, "hash " + std::to_string(host_keys) + " 1");
      // The guest's hash value is 2 and the host's 1, so a peerhash message shows whose it was.
      say(2, "hash " + std::to_string(host_keys) + " 2");
    }
  }
  static std::string token_of(const std::string& room_message) {
    // Needs a well-formed room message, since the result of the parse is not checked. The token is
    // copied because the parsed message ends with this statement.
    return std::string(std::get<RoomMessage>(*parse_message(room_message)).token.view());
  }

  // A room made by connection 1 and joined by connection 2; returns its code.
  std::string two_in_a_room() {
    open(1);
    say(1, "host detid 32");
    // at() throws if the relay sent nothing, which fails the test instead of reading past the end.
    const auto room = parse_message(take(1).at(0));
    code = std::string(std::get<RoomMessage>(*room).code.view());
    host_token = std::string(std::get<RoomMessage>(*room).token.view());
    open(2);
    say(2, "join " + code + " detid");
    const auto joined = take(2);
    guest_token = std::string(std::get<RoomMessage>(*parse_message(joined.at(0))).token.view());
    EXPECT_EQ(joined.at(1), "peer 1 here");
    // Both records are empty from here on, so a test sees only what it causes itself.
    EXPECT_EQ(take(1), std::vector<std::string>{"peer 2 here"});
    return code;
  }

  RelayLimits limits;
  std::uint64_t counter = 0;
  // RoomsExpireIdleOrOld measures a room's age from this starting value.
  Millis now = 1000;
  std::optional<RelayCore> core_;
  std::map<ConnectionId, std::vector<std::string>> sent;
  std::map<ConnectionId, std::size_t> queued;
  bool slow_readers = false;  // whether what was sent stays queued until the test says it was read
  std::map<ConnectionId, CloseCode> closed;
  std::map<std::string, int> refusals;
  std::string code, host_token, guest_token;
  int host_keys = 0;
};

TEST_F(Relay, HostingGivesACodeASeatAToken) {
  open(1);
  say(1, "host detid 32");
  const auto messages = take(1);
  ASSERT_EQ(messages.size(), 1u);
  const auto room = parse_message(messages[0]);
  ASSERT_TRUE(room && std::holds_alternative<RoomMessage>(*room));
  EXPECT_EQ(std::get<RoomMessage>(*room).seat, 1);
  EXPECT_EQ(std::get<RoomMessage>(*room).flags, 32) << "the host's keyboard flags go to every member";
  EXPECT_EQ(core().counts().rooms, 1u);
}

TEST_F(Relay, EveryKeyGoesToEveryMemberInOneNumberedStream) {
  two_in_a_room();
  // Each sender numbers its own keys from 1, and the relay gives the common number: the guest's
  // key 1 becomes seq 2 of seat 2. The last two numbers pass through unchanged.
  say(1, "key 1 0 100");
  say(2, "key 1 50 200");
  say(1, "key 2 0 300");
  const std::vector<std::string> stream = {"seq 1 1 0 100", "seq 2 2 50 200", "seq 3 1 0 300"};
  EXPECT_EQ(take(1), stream);
  EXPECT_EQ(take(2), stream);
}

TEST_F(Relay, AKeySentAgainIsKeptOnce) {
  two_in_a_room();
  say(1, "key 1 0 100");
  // Recognised by the sender's own number 1; a repeat is dropped without an answer and without a
  // second place in the stream.
  say(1, "key 1 0 100");
  EXPECT_EQ(take(2), std::vector<std::string>{"seq 1 1 0 100"});
}

TEST_F(Relay, HashesGoToTheOthers) {
  two_in_a_room();
  say(1, "key 1 0 100");
  take(1);
  take(2);
  // A hash names the stream number it confirms; the relay puts the sender's seat in front, here
  // seat 1 for seq 1.
  say(1, "hash 1 abc");
  EXPECT_EQ(take(2), std::vector<std::string>{"peerhash 1 1 abc"});
  EXPECT_TRUE(take(1).empty());
}

TEST_F(Relay, AResumedSeatGetsWhatItMissedOnce) {
  two_in_a_room();
  say(1, "key 1 0 100");
  say(2, "hash 1 abc");
  say(2, "key 1 0 999");
  // The guest's own key is already seq 2, but its connection ends before the test reads the echo.
  core().lost(2, now);
  EXPECT_EQ(take(1), (std::vector<std::string>{"seq 1 1 0 100", "peerhash 2 1 abc", "seq 2 2 0 999", "peer 2 away"}));
  say(1, "key 2 0 200");
  say(1, "key 3 0 300");
  open(3);
  // The last number is the highest seq the client has seen. With 1 seen and 4 in the stream, the
  // history is 3 keys long, the guest's own among them.
  say(3, "resume " + code + " " + guest_token + " 1");
  EXPECT_EQ(take(3), (std::vector<std::string>{"resumed 2", "peer 1 here", "history 3", "seq 2 2 0 999",
                                               "seq 3 1 0 200", "seq 4 1 0 300"}));
  EXPECT_EQ(take(1), (std::vector<std::string>{"seq 3 1 0 200", "seq 4 1 0 300", "peer 2 here"}));
  // The key whose echo the lost connection never saw comes again: the stream has it already.
  say(3, "key 1 0 999");
  // Key 1 was recognised as a repeat even over the new connection, so the count of a seat's keys
  // outlives the connection; key 2 is the next new one.
  say(3, "key 2 0 400");
  EXPECT_EQ(take(3), std::vector<std::string>{"seq 5 2 0 400"});
}

TEST_F(Relay, AResumeTakesTheSeatOverFromAConnectionNotYetKnownLost) {
  two_in_a_room();
  open(3);
  // No lost(2) came before this: the token alone decides who holds the seat, and the older
  // connection is closed.
  say(3, "resume " + code + " " + guest_token + " 0");
  EXPECT_EQ(closed.at(2), CloseCode::normal);
  say(1, "key 1 0 100");
  EXPECT_TRUE(take(2).empty());
  EXPECT_EQ(take(3).back(), "seq 1 1 0 100");
}

struct Refused {
  const char* name;
  // A function instead of a fixed text, because the code and the token exist only once
  // two_in_a_room has run, after the table is built.
  std::string (*join)(const std::string& code, const std::string& token);
  const char* answer;
  CloseCode close;
};

TEST_F(Relay, JoinsAndResumesThatCannotBeAreRefused) {
  const Refused kCases[] = {
      {"no such room", [](const std::string&, const std::string&) { return std::string("join AAAAAA detid"); },
       "refused unknown", CloseCode::normal},
      {"other version", [](const std::string& c, const std::string&) { return "join " + c + " other"; },
       "refused version detid", CloseCode::normal},
      {"third player", [](const std::string& c, const std::string&) { return "join " + c + " detid"; }, "refused full",
       CloseCode::normal},
      {"wrong token", [](const std::string& c, const std::string&) { return "resume " + c + " 00ff 0"; },
       "refused token", CloseCode::normal},
      {"unknown room's resume", [](const std::string&, const std::string& t) { return "resume AAAAAA " + t + " 0"; },
       "refused gone", CloseCode::normal},
  };
  two_in_a_room();
  // Clear of connections 1 and 2, which hold the seats.
  ConnectionId next = 10;
  for (const Refused& c : kCases) {
    open(next);
    say(next, c.join(code, guest_token));
    // The refusal is the whole answer: no room message and no word of the members goes to somebody
    // who is turned away.
    EXPECT_EQ(take(next), std::vector<std::string>{c.answer}) << c.name;
    EXPECT_EQ(closed[next], c.close) << c.name;
    ++next;
  }
  // Of refused joins the members hear only of the other version's, so that the host can name both.
  EXPECT_EQ(take(1), std::vector<std::string>{"visitor other"});
  EXPECT_EQ(take(2), std::vector<std::string>{"visitor other"});
}

TEST_F(Relay, BadMessagesCloseTheConnectionAndTouchNoRoom) {
  const std::pair<std::string, CloseCode> kCases[] = {
      {"garbage", CloseCode::policy},
      {"key 1 0 100", CloseCode::policy},        // before joining
      {"room ACDE34 1 t 0", CloseCode::policy},  // the relay's own message
      {std::string(257, 'k'), CloseCode::too_big},
  };
  two_in_a_room();
  ConnectionId next = 10;
  for (const auto& [text, code_expected] : kCases) {
    open(next);
    say(next, text);
    EXPECT_EQ(closed[next], code_expected) << text;
    EXPECT_TRUE(take(next).empty());
    ++next;
  }
  // A member's unexpected messages: another host, a hash of a key not sent.
  say(1, "host detid 0");
  EXPECT_EQ(closed[1], CloseCode::policy);
  // The stream is still empty, so there is no seq 5 to confirm.
  say(2, "hash 5 1");
  EXPECT_EQ(closed[2], CloseCode::policy);
  open(3);
  // The host's connection was closed, but its seat and token remain, so a new connection can take
  // up the game.
  say(3, "resume " + code + " " + host_token + " 0");
  say(3, "key 1 0 100");
  say(3, "hash 1 1");
  EXPECT_FALSE(closed.contains(3));
  say(3, "hash 1 1");
  EXPECT_EQ(closed[3], CloseCode::policy) << "each key is confirmed once";
  EXPECT_EQ(core().counts().rooms, 1u) << "the room waits for its seats to come back";
}

TEST_F(Relay, AFloodIsCutAfterTheBurst) {
  two_in_a_room();
  // The host message was the first of the burst.
  for (int i = 1; i < limits.message_burst; ++i) say(1, "key " + std::to_string(i) + " 0 1");
  EXPECT_FALSE(closed.contains(1));
  // The clock has stood still since the room was made, so nothing was added to the allowance: the
  // host message and burst - 1 keys have used it up.
  say(1, "key 999 0 1");
  EXPECT_EQ(closed.at(1), CloseCode::policy);
}

TEST_F(Relay, HashesDoNotCountAgainstTheRate) {
  two_in_a_room();
  // The host sends a key and a hash in each interval. If hashes counted, it would spend two for
  // each one regained and be cut long before three bursts are through.
  for (int i = 1; i <= 3 * limits.message_burst; ++i) {
    now += 1000 / limits.messages_per_second;
    say(1, "key " + std::to_string(i) + " 0 1");
    say(1, "hash " + std::to_string(i) + " 1");
    say(2, "hash " + std::to_string(i) + " 1");
  }
  EXPECT_TRUE(closed.empty());
}

TEST_F(Relay, KeysAtTheAllowedRateGoOnForever) {
  two_in_a_room();
  for (int i = 1; i <= 200; ++i) {
    now += 1000 / limits.messages_per_second;
    say(1, "key " + std::to_string(i) + " 0 1");
    say(1, "hash " + std::to_string(i) + " 1");
    now += 1000 / limits.messages_per_second;
    say(2, "hash " + std::to_string(i) + " 1");
  }
  EXPECT_TRUE(closed.empty());
  // Both seats have confirmed each key, and still none is dropped, because the stream is below its
  // bound.
  EXPECT_EQ(core().counts().stream_keys, 200u) << "the whole stream is kept for rejoins and spectators";
}

TEST_F(Relay, ASilentConnectionIsCutAtItsDeadline) {
  open(1);
  ASSERT_TRUE(core().next_deadline());
  // The first message is due within first_message_ms of the opening; the test looks one
  // millisecond before that moment and exactly at it.
  EXPECT_EQ(*core().next_deadline(), now + limits.first_message_ms);
  now += limits.first_message_ms - 1;
  core().advance(now);
  EXPECT_FALSE(closed.contains(1));
  now += 1;
  core().advance(now);
  EXPECT_EQ(closed.at(1), CloseCode::policy);
}

TEST_F(Relay, AnAddressGetsItsConnectionsAMinuteAndItsFailedJoins) {
  for (std::size_t i = 0; i < limits.connections_per_address; ++i) open(static_cast<ConnectionId>(100 + i), "10.0.0.1");
  EXPECT_FALSE(core().open(200, "10.0.0.1", now)) << "connections held open at once";
  // Gives one place back. Without it the opens below would fail on the connections held at once
  // and never reach the limit per minute.
  core().lost(100, now);
  for (int i = static_cast<int>(limits.connections_per_address); i < limits.connections_per_minute; ++i) {
    open(static_cast<ConnectionId>(100 + i), "10.0.0.1");
    // Closed again at once, so the number held stays below its limit while the number opened in
    // this minute grows.
    core().lost(static_cast<ConnectionId>(100 + i), now);
  }
  EXPECT_FALSE(core().open(200, "10.0.0.1", now)) << "connections opened in a minute";
  EXPECT_TRUE(core().open(201, "10.0.0.2", now)) << "other addresses are not hurt";
  now += 60'000;
  core().advance(now);
  // Each wrong code comes over a new connection, so the failures must be counted by address and
  // not by connection.
  for (int i = 0; i < limits.failed_joins_per_minute; ++i) {
    const auto id = static_cast<ConnectionId>(300 + i);
    open(id, "10.0.0.3");
    say(id, "join AAAAAA detid");
    EXPECT_EQ(take(id), std::vector<std::string>{"refused unknown"});
  }
  // Made from the default address, so the room itself does not touch the counts of 10.0.0.3.
  two_in_a_room();
  open(400, "10.0.0.3");
  say(400, "resume " + code + " " + guest_token + " 0");
  EXPECT_EQ(take(400), std::vector<std::string>{"refused limit"}) << "even a right guess is refused now";
  EXPECT_EQ(closed.at(400), CloseCode::try_later);
}

TEST_F(Relay, RoomsAreLimited) {
  limits.rooms = 2;
  for (ConnectionId id = 1; id <= 3; ++id) {
    // A different address each time, so that the limit on rooms for one address cannot be what
    // refuses the third.
    open(id, "10.0.0." + std::to_string(id));
    say(id, "host detid 0");
  }
  EXPECT_EQ(take(3), std::vector<std::string>{"refused limit"});
  EXPECT_EQ(core().counts().rooms, 2u);
}

TEST_F(Relay, RoomsExpireIdleOrOld) {
  two_in_a_room();
  now += limits.room_idle_ms - 1;
  core().advance(now);
  EXPECT_EQ(core().counts().rooms, 1u);
  // A key every half idle time keeps the room from expiring idle, so only its age can end it. The
  // bound on key stops the loop should the room never end.
  for (int key = 1; core().counts().rooms == 1 && key < 100; ++key) {
    say(1, "key " + std::to_string(key) + " 0 1");
    now += limits.room_idle_ms / 2;
    core().advance(now);
  }
  EXPECT_GE(now, 1000 + limits.room_age_ms);
  // The clock moves in steps of half the idle time, so the end may be noticed late, but by less
  // than one idle time.
  EXPECT_LT(now, 1000 + limits.room_age_ms + limits.room_idle_ms);
  EXPECT_EQ(core().counts().rooms, 0u) << "12 hours at most, however busy";
  EXPECT_EQ(take(2).back(), "refused gone");
  EXPECT_EQ(closed.at(1), CloseCode::normal);
  EXPECT_EQ(core().counts().connections, 0u);
}

TEST_F(Relay, ASeatAwayPastItsGraceIsGoneAndAnEmptyRoomEnds) {
  two_in_a_room();
  core().lost(2, now);
  take(1);
  now += limits.away_grace_ms;
  ASSERT_TRUE(core().next_deadline());
  // Not later than now, rather than equal to it, because another deadline may fall before the end
  // of the grace.
  EXPECT_LE(*core().next_deadline(), now);
  core().advance(now);
  EXPECT_EQ(take(1), std::vector<std::string>{"peer 2 gone"});
  open(3);
  // The token was right until the grace ran out; now the answer is gone, not token.
  say(3, "resume " + code + " " + guest_token + " 0");
  EXPECT_EQ(take(3), std::vector<std::string>{"refused gone"});
  // Now neither seat has a connection, but the room still waits for the host's grace to pass.
  core().lost(1, now);
  now += limits.away_grace_ms;
  core().advance(now);
  EXPECT_EQ(core().counts().rooms, 0u);
}

TEST_F(Relay, ASeatThatConfirmsNothingIsGivenUpBeforeTheStreamOutgrowsItsBound) {
  limits.stream_kept = 8;
  // The clock stands still in this test, so burst and rate are raised to keep the flood rule from
  // cutting the host before the bound of 8 is reached.
  limits.messages_per_second = 1000;
  limits.message_burst = 1000;
  two_in_a_room();
  for (int i = 1; i <= 20; ++i) {
    say(1, "key " + std::to_string(i) + " 0 1");
    say(1, "hash " + std::to_string(i) + " 1");
    EXPECT_LE(core().counts().stream_keys, limits.stream_kept);
  }
  // Only keys confirmed by both seats can be dropped. The guest owes all of its hashes, so it is
  // closed to let the stream shrink, and the host plays on.
  EXPECT_EQ(closed.at(2), CloseCode::policy);
  EXPECT_FALSE(closed.contains(1));
}

// How a seat comes to be free again, and who may take it.
struct FreedSeat {
  const char* name;
  // Takes the fixture, since a lambda without captures has no other way to the relay and the
  // clock.
  void (*free)(Relay& test);
  const char* seat_taken;
  // Null where the host itself is the one who left and so hears nothing.
  const char* host_hears;  // when the seat was freed
};

TEST_F(Relay, AJoinTakesTheLowestSeatNobodyHoldsWithAFreshToken) {
  const FreedSeat kCases[] = {
      {"the guest's connection was lost", [](Relay& t) { t.core().lost(2, t.now); }, "2", "peer 2 away"},
      {"the guest said bye", [](Relay& t) { t.say(2, "bye"); }, "2", "peer 2 gone"},
      {"the host's connection was lost", [](Relay& t) { t.core().lost(1, t.now); }, "1", nullptr},
  };
  for (const FreedSeat& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case starts with a new relay but uses the same connection numbers, so the records of
    // the case before have to go as well.
    core_.reset();
    sent.clear();
    closed.clear();
    two_in_a_room();
    c.free(*this);
    if (c.host_hears) {
      EXPECT_EQ(take(1), std::vector<std::string>{c.host_hears});
    }
    open(3);
    say(3, "join " + code + " detid");
    const auto joined = take(3);
    ASSERT_FALSE(joined.empty());
    const auto room = parse_message(joined.front());
    ASSERT_TRUE(room && std::holds_alternative<RoomMessage>(*room)) << joined.front();
    EXPECT_EQ(std::to_string(std::get<RoomMessage>(*room).seat), c.seat_taken);
    const std::string token = token_of(joined.front());
    EXPECT_NE(token, host_token);
    EXPECT_NE(token, guest_token);
    open(4);
    say(4, "join " + code + " detid");
    EXPECT_EQ(take(4), std::vector<std::string>{"refused full"}) << "both seats are held again";
    // The old token names nobody now.
    open(5);
    // The former token of the seat just taken. The answer is token, not gone, because somebody
    // holds that seat again.
    say(5, "resume " + code + " " + (std::string(c.seat_taken) == "1" ? host_token : guest_token) + " 0");
    EXPECT_EQ(take(5), std::vector<std::string>{"refused token"});
  }
}

TEST_F(Relay, ARejoinAndASpectatorCatchUpFromTheFirstKeyThenFollowLive) {
  two_in_a_room();
  play(3);
  core().lost(2, now);
  // Drops the echoes of the three keys and the "peer 2 away", so that later only the news of the
  // joins is left.
  take(1);
  open(3);
  say(3, "join " + code + " detid");
  // The history's length comes before the room: the client knows it catches up before its game starts.
  auto joined = take(3);
  // History, room, one peer, its latest hash and the three keys. Of the hashes only the newest of
  // a seat is sent, here the one for seq 3.
  ASSERT_EQ(joined.size(), 7u);
  EXPECT_EQ(joined[0], "history 3");
  EXPECT_TRUE(joined[1].starts_with("room " + code + " 2 ")) << joined[1];
  EXPECT_EQ(std::vector<std::string>(joined.begin() + 2, joined.end()),
            (std::vector<std::string>{"peer 1 here", "peerhash 1 3 1", "seq 1 1 0 101", "seq 2 1 0 102",
                                      "seq 3 1 0 103"}));
  open(4);
  say(4, "watch " + code + " detid");
  auto watching = take(4);
  // One more than the rejoin got: "peer 2 here". No peerhash follows it, since the new guest has
  // not confirmed anything yet.
  ASSERT_EQ(watching.size(), 8u);
  EXPECT_EQ(watching[0], "history 3");
  EXPECT_TRUE(watching[1].starts_with("room " + code + " 0 ")) << watching[1];
  EXPECT_EQ(std::vector<std::string>(watching.begin() + 2, watching.end()),
            (std::vector<std::string>{"peer 1 here", "peerhash 1 3 1", "peer 2 here", "seq 1 1 0 101",
                                      "seq 2 1 0 102", "seq 3 1 0 103"}));
  // The key is ignored but the connection stays open: below it receives seq 4 like the others, and
  // that number shows that the key took no place in the stream.
  say(4, "key 1 0 666");
  EXPECT_TRUE(take(1).back() == "peer 2 here") << "a spectator's key is not relayed";
  say(1, "key 4 0 104");
  for (const ConnectionId id : {1, 3, 4}) EXPECT_EQ(take(id), std::vector<std::string>{"seq 4 1 0 104"}) << id;
  EXPECT_EQ(core().counts().spectators, 1u);
}

TEST_F(Relay, SpectatorsAreLimitedAndMayResume) {
  limits.spectators = 2;
  two_in_a_room();
  std::string spectator_token;
  for (ConnectionId id = 10; id < 12; ++id) {
    open(id, "10.0.1." + std::to_string(id));
    say(id, "watch " + code + " detid");
    // Ends up as the token of connection 11, the one that is lost further down. With no keys in
    // the stream the room message comes first; once there are some, the history's length precedes
    // it.
    spectator_token = token_of(take(id).at(0));
  }
  open(12, "10.0.1.12");
  say(12, "watch " + code + " detid");
  EXPECT_EQ(take(12), std::vector<std::string>{"refused spectators"});
  EXPECT_TRUE(take(1).empty()) << "the players hear nothing of spectators";
  play(2);
  core().lost(11, now);
  open(13, "10.0.1.13");
  say(13, "resume " + code + " " + spectator_token + " 1");
  // A spectator resumes as seat 0. Having seen seq 1 it gets only seq 2, and each player's latest
  // hash before that.
  EXPECT_EQ(take(13), (std::vector<std::string>{"resumed 0", "peer 1 here", "peerhash 1 2 1", "peer 2 here",
                                                "peerhash 2 2 2", "history 1", "seq 2 1 0 102"}));
  // Connections 10 and 13 fill both places, so connection 14 gets in only because of this bye.
  say(10, "bye");
  EXPECT_EQ(closed.at(10), CloseCode::normal);
  open(14, "10.0.1.14");
  say(14, "watch " + code + " detid");
  EXPECT_TRUE(take(14).at(1).starts_with("room ")) << "a spectator's bye frees its place";
}

TEST_F(Relay, ByeFreesTheSeatAtOnceAndTheLastByeEndsTheRoom) {
  two_in_a_room();
  say(2, "bye");
  EXPECT_EQ(closed.at(2), CloseCode::normal);
  // Gone at once, without the "away" and the grace that a lost connection gets.
  EXPECT_EQ(take(1), std::vector<std::string>{"peer 2 gone"});
  open(3);
  say(3, "resume " + code + " " + guest_token + " 0");
  EXPECT_EQ(take(3), std::vector<std::string>{"refused gone"}) << "who said bye does not come back by resume";
  // The guest's seat is free and its connection closed, so the host is the last to leave.
  say(1, "bye");
  EXPECT_EQ(core().counts().rooms, 0u);
  EXPECT_EQ(core().counts().connections, 0u);
}

TEST_F(Relay, PingsAreAnsweredAtOnceAndCountAsMessages) {
  open(9);
  // The largest signed 64-bit number has to come back digit for digit.
  say(9, "ping 9223372036854775807");
  EXPECT_EQ(take(9), std::vector<std::string>{"pong 9223372036854775807"}) << "also before joining";
  two_in_a_room();
  say(1, "ping 7");
  // A pong is accepted but gets no answer, or two ends could answer each other without end.
  say(2, "pong 3");
  EXPECT_EQ(take(1), std::vector<std::string>{"pong 7"});
  EXPECT_TRUE(take(2).empty());
  // The join has already used one message of the burst and the clock stands still, so this many
  // pings must go over it.
  for (int i = 0; i < limits.message_burst && !closed.contains(2); ++i) say(2, "ping 1");
  EXPECT_EQ(closed.at(2), CloseCode::policy) << "a ping flood is a flood";
}

TEST_F(Relay, ControlFramesCountAgainstTheMessageRate) {
  two_in_a_room();
  // The guest's join was the first of its burst, so burst - 1 frames are still allowed and the
  // next one is not.
  for (int i = 1; i < limits.message_burst; ++i) core().control_frame(2, now);
  EXPECT_FALSE(closed.contains(2));
  core().control_frame(2, now);
  EXPECT_EQ(closed.at(2), CloseCode::policy);
  EXPECT_EQ(refusals["control-flood"], 1);
  // Also sends a hash from the closed connection 2, which the relay has to put up with.
  play(1);
  EXPECT_FALSE(closed.contains(1)) << "the other member plays on";
}

TEST_F(Relay, AMemberOwingAHashOrSilentIsQuietUntilItSpeaks) {
  two_in_a_room();
  say(1, "key 1 0 101");
  say(1, "hash 1 1");
  take(1);
  take(2);
  // The host has confirmed seq 1 and the guest has not. One millisecond before the limit nobody is
  // told yet.
  now += limits.quiet_hash_ms - 1;
  core().advance(now);
  EXPECT_TRUE(take(1).empty());
  now += 1;
  ASSERT_TRUE(core().next_deadline());
  EXPECT_LE(*core().next_deadline(), now);
  core().advance(now);
  EXPECT_EQ(take(1), std::vector<std::string>{"peer 2 quiet"}) << "the guest owes the hash of seq 1";
  say(2, "hash 1 1");
  // First the return, then the hash that caused it.
  EXPECT_EQ(take(1), (std::vector<std::string>{"peer 2 here", "peerhash 2 1 1"}));
  // Silence without any debt: a ping every 20 s keeps a member here, nothing at all makes it quiet.
  for (int i = 0; i < 3; ++i) {
    now += 20'000;
    say(1, "ping 1");
    say(2, "ping 1");
    core().advance(now);
    EXPECT_EQ(take(1), std::vector<std::string>{"pong 1"});
    EXPECT_EQ(take(2), std::vector<std::string>{"pong 1"});
  }
  now += limits.quiet_silence_ms;
  // Only the host speaks after the long pause, and it does so before advance looks, so the silence
  // counts against the guest alone.
  say(1, "ping 2");
  core().advance(now);
  EXPECT_EQ(take(1), (std::vector<std::string>{"pong 2", "peer 2 quiet"}));
  // The quiet member is not told about itself either.
  EXPECT_TRUE(take(2).empty()) << "the host spoke in time";
}

TEST_F(Relay, AWaitingRoomWithoutAGuestExpires) {
  two_in_a_room();
  ASSERT_EQ(core().counts().rooms, 1u);
  // A second room without a guest, from another address, beside the full one.
  open(5, "10.0.0.5");
  say(5, "host detid 0");
  ASSERT_EQ(core().counts().rooms, 2u);
  for (int minute = 0; minute < 10; ++minute) {
    now += 60'000;
    // All three ping each minute, so neither silence nor a lost seat can explain the end of a
    // room.
    say(5, "ping 1");
    say(1, "ping 1");
    say(2, "ping 1");
    core().advance(now);
  }
  // Only the last message matters; the pongs of the earlier minutes come before it.
  EXPECT_EQ(take(5).back(), "refused gone") << "ten minutes without a guest, however lively the host";
  EXPECT_EQ(core().counts().rooms, 1u) << "the room with its guest lives on";
}

TEST_F(Relay, AnAddressHostsFewRoomsAtOnce) {
  for (ConnectionId id = 1; id <= limits.rooms_per_address; ++id) {
    open(id, "10.0.0.1");
    say(id, "host detid 0");
  }
  open(100, "10.0.0.1");
  say(100, "host detid 0");
  EXPECT_EQ(take(100), std::vector<std::string>{"refused limit"});
  EXPECT_EQ(closed.at(100), CloseCode::try_later);
  open(101, "10.0.0.2");
  say(101, "host detid 0");
  EXPECT_TRUE(take(101).at(0).starts_with("room ")) << "other addresses are not hurt";
  // The host is alone in its room, so its bye ends the room and gives the address one place back.
  say(1, "bye");
  open(102, "10.0.0.1");
  say(102, "host detid 0");
  EXPECT_TRUE(take(102).at(0).starts_with("room ")) << "a room that ended is not held any more";
}

TEST_F(Relay, ACatchUpWaitsForTheReaderAndNewsComeAfterTheHistory) {
  limits.send_queue_bytes = 1024;
  // A short interval for each key, so that playing 100 keys moves the clock by only 100 ms.
  limits.messages_per_second = 1000;
  two_in_a_room();
  play(100);
  core().lost(2, now);
  take(1);
  // Set only after the keys are played, so that the limit is tried on the catch-up and not on the
  // live game.
  slow_readers = true;
  open(3);
  say(3, "resume " + code + " " + guest_token + " 0");
  auto first = take(3);
  ASSERT_GE(first.size(), 4u);
  EXPECT_EQ(first[3], "history 100");
  // The relay looks at the backlog as it sends and stops in time, instead of queueing all 100 keys
  // at once.
  EXPECT_LT(queued[3], limits.send_queue_bytes) << "only what the queue holds";
  EXPECT_LT(first.size(), 100u);
  say(1, "bye");  // news while it catches up
  std::vector<std::string> all = first;
  for (int reads = 0; reads < 100; ++reads) {
    // The test plays the reader: it empties the queue and then tells the core, which sends the
    // next part of the history.
    queued[3] = 0;
    core().drained(3, now);
    const auto more = take(3);
    // Nothing more came although the queue is empty, so the catch-up is over; the bound of 100
    // reads only guards against a loop without end.
    if (more.empty()) break;
    all.insert(all.end(), more.begin(), more.end());
  }
  ASSERT_EQ(all.size(), 4u + 100u + 2u);
  for (int seq = 1; seq <= 100; ++seq) {
    // Four messages come before the keys, so seq 1 is at index 4 and seq 100 at index 103.
    EXPECT_EQ(all[static_cast<std::size_t>(3 + seq)],
              "seq " + std::to_string(seq) + " 1 0 " + std::to_string(100 + seq));
  }
  EXPECT_EQ(all[104], "peer 1 gone") << "after the history, not inside it";
}

TEST_F(Relay, AResumePastTheStreamIsRefused) {
  two_in_a_room();
  play(2);
  core().lost(2, now);
  open(3);
  // Claims to have seen seq 3 while the stream ends at 2, so there is no point from which to go
  // on.
  say(3, "resume " + code + " " + guest_token + " 3");
  EXPECT_EQ(take(3), std::vector<std::string>{"refused gone"});
  open(4);
  // The refusal has not used up the token: with the true number 2 the same seat comes back, with
  // nothing left to catch up.
  say(4, "resume " + code + " " + guest_token + " 2");
  EXPECT_EQ(take(4).at(0), "resumed 2");
}

TEST_F(Relay, PastTheKeptBoundOnlyResumesCatchUp) {
  limits.stream_kept = 10;
  limits.messages_per_second = 1000;
  two_in_a_room();
  play(10);
  EXPECT_EQ(core().counts().stream_keys, 10u) << "kept whole up to the bound";
  // Key 11 would exceed the bound of 10, so the ten confirmed keys go as it arrives. Its own
  // hashes come later, so it stays as the only one.
  play(1);
  EXPECT_EQ(core().counts().stream_keys, 1u) << "then what both confirmed is dropped";
  core().lost(2, now);
  open(3);
  say(3, "join " + code + " detid");
  EXPECT_EQ(take(3), std::vector<std::string>{"refused gone"}) << "nobody new can start from the first key";
  open(4);
  // Needs only what follows seq 10, and that is still there: seq 11, with 100 + 11 as its last
  // number.
  say(4, "resume " + code + " " + guest_token + " 10");
  EXPECT_EQ(take(4).back(), "seq 11 1 0 111");
}

}  // namespace
}  // namespace platform::net
