// The network messages: what parses, what does not, and that formatting
// gives back the text it parsed.
#include <gtest/gtest.h>

#include <string>

#include "platform/net/message.hpp"

namespace platform::net {
namespace {

// Each text is parsed and formatted again, and the result must match it character for character.
// The table can therefore hold only spellings the formatter itself writes; a lower-case room code
// or upper-case hash digits parse too, but their values are checked in the next test.
TEST(NetMessage, WellFormedMessagesParseAndFormatBackToTheSameText) {
  // Several entries sit on a limit: 9223372036854775807 is 2^63 - 1, 4294967295 is 2^32 - 1, a
  // delay of 600000 is the longest, and ffffffffffffffff fills all sixteen hex digits. The refusal
  // table further down holds the values one step beyond these.
  const char* const kTexts[] = {
      "host 1a2b3c4d5e6f7a8b 32",
      "join ACDE34 1a2b3c4d5e6f7a8b",
      "watch ACDE34 1.0.0-3f2a9c1d",
      "bye",
      "ping 0",
      "ping 9223372036854775807",
      "pong 42",
      "history 0",
      "history 100000",
      "visitor 1.0.0-3f2a9c1d",
      "peer 1 quiet",
      "refused spectators",
      "room XY7974 0 0123456789abcdef 1",  // a spectator's seat
      "resumed 0",
      "resume ACDE34 0123456789abcdef0123456789abcdef 17",
      "key 1 0 3939",
      "key 9223372036854775807 600000 4294967295",
      "hash 3 ffffffffffffffff",
      "hash 3 0",
      "room XY7974 2 0123456789abcdef 0",
      "refused version 1a2b3c4d",
      "refused full",
      "resumed 1",
      "seq 12 2 250 3939",
      "peerhash 1 12 abc",
      "peer 2 away",
      "peer 16 gone",
  };
  // The parser gives back an empty result for a bad text, so the ASSERT has to come before the
  // dereference; it ends the test at the first text that fails.
  for (const char* text : kTexts) {
    const auto message = parse_message(text);
    ASSERT_TRUE(message) << text;
    EXPECT_EQ(format_message(*message), text);
  }
}

// A round trip alone would pass if parser and formatter mixed up the same two fields. Here the
// values are read by name, from messages whose numbers differ from each other.
TEST(NetMessage, FieldsComeOutAsTheirValues) {
  const auto key = parse_message("key 7 120 3939");
  ASSERT_TRUE(key && std::holds_alternative<KeyMessage>(*key));
  const auto& k = std::get<KeyMessage>(*key);
  EXPECT_EQ(k.id, 7u);
  EXPECT_EQ(k.delay_ms, 120u);
  EXPECT_EQ(k.key, 3939u);
  const auto join = parse_message("join acde34 x");
  ASSERT_TRUE(join);
  EXPECT_EQ(std::get<JoinMessage>(*join).code.view(), "ACDE34") << "a code is accepted in lower case as typed";
  const auto watch = parse_message("watch xy7974 1.0.0-3f2a9c1d");
  ASSERT_TRUE(watch && std::holds_alternative<WatchMessage>(*watch));
  EXPECT_EQ(std::get<WatchMessage>(*watch).code.view(), "XY7974");
  EXPECT_EQ(std::get<WatchMessage>(*watch).id.view(), "1.0.0-3f2a9c1d");
  const auto ping = parse_message("ping 9223372036854775807");
  ASSERT_TRUE(ping && std::holds_alternative<PingMessage>(*ping));
  EXPECT_EQ(std::get<PingMessage>(*ping).number, 9223372036854775807u);
  const auto pong = parse_message("pong 5");
  ASSERT_TRUE(pong && std::holds_alternative<PongMessage>(*pong)) << "a pong is not taken for a ping";
  const auto history = parse_message("history 12");
  ASSERT_TRUE(history && std::holds_alternative<HistoryMessage>(*history));
  EXPECT_EQ(std::get<HistoryMessage>(*history).count, 12u);
  const auto quiet = parse_message("peer 3 quiet");
  ASSERT_TRUE(quiet);
  EXPECT_EQ(std::get<PeerMessage>(*quiet).presence, Presence::quiet);
  const auto spectators = parse_message("refused spectators");
  ASSERT_TRUE(spectators);
  EXPECT_EQ(std::get<RefusedMessage>(*spectators).reason, Refusal::spectators);
  // Seat 0 is what marks a spectator, and a token may be as short as one character.
  const auto room = parse_message("room XY7974 0 t 0");
  ASSERT_TRUE(room);
  EXPECT_EQ(std::get<RoomMessage>(*room).seat, kSpectatorSeat);
  // The message is parsed twice, and the && keeps the second result from being dereferenced when
  // the first is empty.
  EXPECT_TRUE(parse_message("bye") && std::holds_alternative<ByeMessage>(*parse_message("bye")));
  // Hex digits are read in either case, and both spellings give one value: DEADbeef is 0xdeadbeef.
  const auto hash = parse_message("peerhash 2 5 DEADbeef");
  ASSERT_TRUE(hash);
  EXPECT_EQ(std::get<PeerHashMessage>(*hash).hash, 0xdeadbeefu);
}

// Many of these differ in one place from a text that is accepted, such as a doubled space, a sign
// or a digit too many, so a parser that grows more lenient shows up here.
TEST(NetMessage, AnythingElseIsRefused) {
  // These are std::string and not const char* because one entry holds a NUL: "key 1 0 3" has nine
  // characters, and the explicit length of 10 keeps the NUL behind them, which a C string would
  // drop.
  const std::string kTexts[] = {
      "",
      " ",
      "key",
      "key 1 2",
      "key 1 2 3 4",
      "key  1 2 3",
      "key 1 2 3 ",
      " key 1 2 3",
      "key 1\t2 3",
      "key -1 2 3",
      "key +1 2 3",
      "key 1 600001 3",               // delay over the most
      "key 1 0 4294967296",           // key over 32 bits
      "key 9223372036854775808 0 1",  // id over the signed range
      "key 0x1 0 3",
      "key 1e3 0 3",
      "KEY 1 0 3",
      "hash 1 10000000000000000",  // 17 hex digits
      "hash 1 g",
      "join ACDE3 x",    // five characters
      "join ACDE345 x",  // seven
      "join ACDEO4 x",   // O looks like 0
      "join ACDE14 x",   // 1 looks like I
      "join ACDE34 a/b",
      "join ACDE34 " + std::string(41, 'a'),
      "host x 256",
      "peer 0 here",  // nobody speaks for the spectators
      "peerhash 0 1 a",
      "seq 1 0 0 3939",      // a spectator's key is never relayed
      "room ACDE34 17 t 0",  // seat over the most
      "refused maybe",
      "refused version a b",
      "peer 1 present",
      "peer 1 QUIET",
      "refused spectator",
      "watch ACDE34",
      "watch ACDE3 x",
      "watch ACDE34 x y",
      "watch ACDE34 a/b",
      "bye now",
      "bye ",
      "BYE",
      "ping",
      "ping 1 2",
      "ping -1",
      "ping 9223372036854775808",
      "ping 0x10",
      "pong",
      "pong a",
      "history",
      "history -1",
      "history 9223372036854775808",
      "visitor",
      "visitor a b",
      "visitor " + std::string(41, 'a'),
      "hello",
      "key 1 0 3\n",
      std::string("key 1 0 3\0", 10),
      "key 1 0 " + std::string(300, '1'),
  };
  // EXPECT lets the loop go on, so one run reports each text wrongly accepted. The quotes in the
  // output make leading and trailing blanks visible.
  for (const std::string& text : kTexts) EXPECT_FALSE(parse_message(text)) << '"' << text << '"';
}

TEST(NetMessage, RoomCodesUseOnlyTheAlphabetWithoutLookAlikes) {
  for (const char c : RoomCode::kAlphabet) {
    EXPECT_EQ(std::string("O0Il1SB8Z2G6").find(c), std::string::npos) << c;
  }
  // 1000 is more than any alphabet of distinct characters can hold, so this checks that an index
  // past the end still gives a character of the alphabet. Reading the code back with from() proves
  // it for all six places.
  const RoomCode code = RoomCode::from_indices({0, 1, 2, 21, 22, 1000});
  EXPECT_EQ(code.view().size(), RoomCode::kLength);
  EXPECT_TRUE(RoomCode::from(code.view()));
}

}  // namespace
}  // namespace platform::net
