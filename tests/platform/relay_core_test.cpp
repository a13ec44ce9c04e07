// The relay's rooms without networking: a recording output and a clock the
// test steps.
#include "platform/net/relay_core.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace platform::net {
namespace {

class Relay : public ::testing::Test, public RelayOutput {
 protected:
  void send(ConnectionId connection, std::string_view text) override { sent[connection].emplace_back(text); }
  void close(ConnectionId connection, CloseCode code) override { closed[connection] = code; }

  // Every message a connection got since the last call.
  std::vector<std::string> take(ConnectionId connection) { return std::exchange(sent[connection], {}); }

  void open(ConnectionId connection, std::string_view address = "127.0.0.1") {
    ASSERT_TRUE(core.open(connection, address, now));
  }
  void say(ConnectionId connection, std::string_view text) { core.receive(connection, text, now); }

  // A room made by connection 1 and joined by connection 2; returns its code.
  std::string two_in_a_room() {
    open(1);
    say(1, "host detid 32");
    const auto room = parse_message(take(1).at(0));
    code = std::string(std::get<RoomMessage>(*room).code.view());
    host_token = std::string(std::get<RoomMessage>(*room).token.view());
    open(2);
    say(2, "join " + code + " detid");
    const auto joined = take(2);
    guest_token = std::string(std::get<RoomMessage>(*parse_message(joined.at(0))).token.view());
    EXPECT_EQ(joined.at(1), "peer 1 here");
    EXPECT_EQ(take(1), std::vector<std::string>{"peer 2 here"});
    return code;
  }

  RelayLimits limits;
  std::uint64_t counter = 0;
  Millis now = 1000;
  RelayCore core{limits, *this, [this] { return ++counter * 0x9E3779B97F4A7C15ull; }};
  std::map<ConnectionId, std::vector<std::string>> sent;
  std::map<ConnectionId, CloseCode> closed;
  std::string code, host_token, guest_token;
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
  EXPECT_EQ(core.counts().rooms, 1u);
}

TEST_F(Relay, EveryKeyGoesToEveryMemberInOneNumberedStream) {
  two_in_a_room();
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
  say(1, "key 1 0 100");
  EXPECT_EQ(take(2), std::vector<std::string>{"seq 1 1 0 100"});
}

TEST_F(Relay, HashesGoToTheOthers) {
  two_in_a_room();
  say(1, "key 1 0 100");
  take(1);
  take(2);
  say(1, "hash 1 abc");
  EXPECT_EQ(take(2), std::vector<std::string>{"peerhash 1 1 abc"});
  EXPECT_TRUE(take(1).empty());
}

TEST_F(Relay, AResumedSeatGetsWhatItMissedOnce) {
  two_in_a_room();
  say(1, "key 1 0 100");
  say(2, "hash 1 abc");
  say(2, "key 1 0 999");
  core.lost(2, now);
  EXPECT_EQ(take(1), (std::vector<std::string>{"seq 1 1 0 100", "peerhash 2 1 abc", "seq 2 2 0 999", "peer 2 away"}));
  say(1, "key 2 0 200");
  say(1, "key 3 0 300");
  open(3);
  say(3, "resume " + code + " " + guest_token + " 1");
  EXPECT_EQ(take(3), (std::vector<std::string>{"resumed 2", "peer 1 here", "seq 2 2 0 999", "seq 3 1 0 200",
                                               "seq 4 1 0 300"}));
  EXPECT_EQ(take(1), (std::vector<std::string>{"seq 3 1 0 200", "seq 4 1 0 300", "peer 2 here"}));
  // The key whose echo the lost connection never saw comes again: the stream has it already.
  say(3, "key 1 0 999");
  say(3, "key 2 0 400");
  EXPECT_EQ(take(3), std::vector<std::string>{"seq 5 2 0 400"});
}

TEST_F(Relay, AResumeTakesTheSeatOverFromAConnectionNotYetKnownLost) {
  two_in_a_room();
  open(3);
  say(3, "resume " + code + " " + guest_token + " 0");
  EXPECT_EQ(closed.at(2), CloseCode::normal);
  say(1, "key 1 0 100");
  EXPECT_TRUE(take(2).empty());
  EXPECT_EQ(take(3).back(), "seq 1 1 0 100");
}

struct Refused {
  const char* name;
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
      {"third player", [](const std::string& c, const std::string&) { return "join " + c + " detid"; },
       "refused full", CloseCode::normal},
      {"wrong token", [](const std::string& c, const std::string&) { return "resume " + c + " 00ff 0"; },
       "refused token", CloseCode::normal},
      {"unknown room's resume",
       [](const std::string&, const std::string& t) { return "resume AAAAAA " + t + " 0"; }, "refused gone",
       CloseCode::normal},
  };
  two_in_a_room();
  ConnectionId next = 10;
  for (const Refused& c : kCases) {
    open(next);
    say(next, c.join(code, guest_token));
    EXPECT_EQ(take(next), std::vector<std::string>{c.answer}) << c.name;
    EXPECT_EQ(closed[next], c.close) << c.name;
    ++next;
  }
  EXPECT_TRUE(take(1).empty() && take(2).empty()) << "no member hears of refused joins";
}

TEST_F(Relay, BadMessagesCloseTheConnectionAndTouchNoRoom) {
  const std::pair<std::string, CloseCode> kCases[] = {
      {"garbage", CloseCode::policy},
      {"key 1 0 100", CloseCode::policy},  // before joining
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
  say(2, "hash 5 1");
  EXPECT_EQ(closed[2], CloseCode::policy);
  open(3);
  say(3, "resume " + code + " " + host_token + " 0");
  say(3, "key 1 0 100");
  say(3, "hash 1 1");
  EXPECT_FALSE(closed.contains(3));
  say(3, "hash 1 1");
  EXPECT_EQ(closed[3], CloseCode::policy) << "each key is confirmed once";
  EXPECT_EQ(core.counts().rooms, 1u) << "the room waits for its seats to come back";
}

TEST_F(Relay, AFloodIsCutAfterTheBurst) {
  two_in_a_room();
  // The host message was the first of the burst.
  for (int i = 1; i < limits.message_burst; ++i) say(1, "key " + std::to_string(i) + " 0 1");
  EXPECT_FALSE(closed.contains(1));
  say(1, "key 999 0 1");
  EXPECT_EQ(closed.at(1), CloseCode::policy);
}

TEST_F(Relay, HashesDoNotCountAgainstTheRate) {
  two_in_a_room();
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
  EXPECT_LE(core.counts().stream_keys, 1u) << "keys every seat has confirmed are forgotten";
}

TEST_F(Relay, ASilentConnectionIsCutAtItsDeadline) {
  open(1);
  ASSERT_TRUE(core.next_deadline());
  EXPECT_EQ(*core.next_deadline(), now + limits.first_message_ms);
  now += limits.first_message_ms - 1;
  core.advance(now);
  EXPECT_FALSE(closed.contains(1));
  now += 1;
  core.advance(now);
  EXPECT_EQ(closed.at(1), CloseCode::policy);
}

TEST_F(Relay, AnAddressGetsItsConnectionsAMinuteAndItsFailedJoins) {
  for (int i = 0; i < limits.connections_per_minute; ++i) open(static_cast<ConnectionId>(100 + i), "10.0.0.1");
  EXPECT_FALSE(core.open(200, "10.0.0.1", now));
  EXPECT_TRUE(core.open(201, "10.0.0.2", now)) << "other addresses are not hurt";
  now += 60'000;
  core.advance(now);
  for (int i = 0; i < limits.failed_joins_per_minute; ++i) {
    const auto id = static_cast<ConnectionId>(300 + i);
    open(id, "10.0.0.3");
    say(id, "join AAAAAA detid");
    EXPECT_EQ(take(id), std::vector<std::string>{"refused unknown"});
  }
  two_in_a_room();
  open(400, "10.0.0.3");
  say(400, "resume " + code + " " + guest_token + " 0");
  EXPECT_EQ(take(400), std::vector<std::string>{"refused limit"}) << "even a right guess is refused now";
  EXPECT_EQ(closed.at(400), CloseCode::try_later);
}

TEST_F(Relay, RoomsAreLimited) {
  limits.rooms = 2;
  RelayCore small{limits, *this, [this] { return ++counter * 0x9E3779B97F4A7C15ull; }};
  for (ConnectionId id = 1; id <= 3; ++id) {
    ASSERT_TRUE(small.open(id, "127.0.0.1", now));
    small.receive(id, "host detid 0", now);
  }
  EXPECT_EQ(take(3), std::vector<std::string>{"refused limit"});
  EXPECT_EQ(small.counts().rooms, 2u);
}

TEST_F(Relay, RoomsExpireIdleOrOld) {
  two_in_a_room();
  now += limits.room_idle_ms - 1;
  core.advance(now);
  EXPECT_EQ(core.counts().rooms, 1u);
  for (int key = 1; core.counts().rooms == 1 && key < 100; ++key) {
    say(1, "key " + std::to_string(key) + " 0 1");
    now += limits.room_idle_ms / 2;
    core.advance(now);
  }
  EXPECT_GE(now, 1000 + limits.room_age_ms);
  EXPECT_LT(now, 1000 + limits.room_age_ms + limits.room_idle_ms);
  EXPECT_EQ(core.counts().rooms, 0u) << "12 hours at most, however busy";
  EXPECT_EQ(take(2).back(), "refused gone");
  EXPECT_EQ(closed.at(1), CloseCode::normal);
  EXPECT_EQ(core.counts().connections, 0u);
}

TEST_F(Relay, ASeatAwayPastItsGraceIsGoneAndAnEmptyRoomEnds) {
  two_in_a_room();
  core.lost(2, now);
  take(1);
  now += limits.away_grace_ms;
  ASSERT_TRUE(core.next_deadline());
  EXPECT_LE(*core.next_deadline(), now);
  core.advance(now);
  EXPECT_EQ(take(1), std::vector<std::string>{"peer 2 gone"});
  open(3);
  say(3, "resume " + code + " " + guest_token + " 0");
  EXPECT_EQ(take(3), std::vector<std::string>{"refused gone"});
  core.lost(1, now);
  now += limits.away_grace_ms;
  core.advance(now);
  EXPECT_EQ(core.counts().rooms, 0u);
}

TEST_F(Relay, ASeatThatConfirmsNothingIsGivenUpBeforeTheStreamOutgrowsItsBound) {
  limits.stream_kept = 8;
  limits.messages_per_second = 1000;
  limits.message_burst = 1000;
  RelayCore small{limits, *this, [this] { return ++counter * 0x9E3779B97F4A7C15ull; }};
  ASSERT_TRUE(small.open(1, "127.0.0.1", now));
  small.receive(1, "host detid 0", now);
  code = std::string(std::get<RoomMessage>(*parse_message(take(1).at(0))).code.view());
  ASSERT_TRUE(small.open(2, "127.0.0.1", now));
  small.receive(2, "join " + code + " detid", now);
  for (int i = 1; i <= 20; ++i) {
    small.receive(1, "key " + std::to_string(i) + " 0 1", now);
    small.receive(1, "hash " + std::to_string(i) + " 1", now);
    EXPECT_LE(small.counts().stream_keys, limits.stream_kept);
  }
  EXPECT_EQ(closed.at(2), CloseCode::policy);
  EXPECT_FALSE(closed.contains(1));
}

}  // namespace
}  // namespace platform::net
