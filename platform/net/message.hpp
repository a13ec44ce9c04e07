#pragma once
// The network game's messages: one line of text per WebSocket message, the
// same parser and formatter on the relay and in every client. Fields are
// separated by one space; numbers are decimal, hashes hexadecimal.
//
//   client to relay                      relay to client
//   host ID FLAGS                        room CODE SEAT TOKEN FLAGS
//   join CODE ID                         refused REASON [DETAIL]
//   watch CODE ID                        resumed SEAT
//   resume CODE TOKEN LASTSEQ            history N
//   key ID DELAY KEY                     seq N SEAT DELAY KEY
//   hash N HEX                           peerhash SEAT N HEX
//   bye                                  peer SEAT here|away|gone|quiet
//                                        visitor ID
//   ping N / pong N in both directions
//
// Seat 0 is a spectator's: it watches and never plays.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace platform::net {

inline constexpr std::size_t kMaxMessageBytes = 256;

// A word of letters, digits, '.', '_' and '-' (determinism ids, tokens,
// refusal details), kept without the heap.
class Word {
 public:
  static constexpr std::size_t kCapacity = 40;
  Word() = default;
  // Null when `text` is empty, too long or has another character.
  static std::optional<Word> from(std::string_view text);
  std::string_view view() const { return {chars_.data(), size_}; }
  bool operator==(const Word& other) const { return view() == other.view(); }

 private:
  std::array<char, kCapacity> chars_{};
  std::size_t size_ = 0;
};

// A room's code: six characters of an alphabet without look-alikes.
class RoomCode {
 public:
  static constexpr std::size_t kLength = 6;
  static constexpr std::string_view kAlphabet = "ACDEFHJKMNPRTUVWXY3479";
  RoomCode() = default;
  // Accepts lower case as typed; null for anything that is not a code.
  static std::optional<RoomCode> from(std::string_view text);
  // From six numbers, each taken modulo the alphabet's size.
  static RoomCode from_indices(const std::array<std::uint32_t, kLength>& indices);
  std::string_view view() const { return {chars_.data(), kLength}; }
  bool operator==(const RoomCode& other) const { return chars_ == other.chars_; }

 private:
  std::array<char, kLength> chars_{};
};

enum class Presence : std::uint8_t { here, away, gone, quiet };
enum class Refusal : std::uint8_t { unknown, full, version, limit, gone, token, spectators };

// Client to relay.
struct HostMessage {
  Word id;  // the determinism id
  std::uint8_t flags = 0;
};
struct JoinMessage {
  RoomCode code;
  Word id;
};
// Joins as a spectator.
struct WatchMessage {
  RoomCode code;
  Word id;
};
struct ResumeMessage {
  RoomCode code;
  Word token;
  std::uint64_t last_seq = 0;
};
struct KeyMessage {
  std::uint64_t id = 0;  // the sender's own count, so that a key sent twice is kept once
  std::uint32_t delay_ms = 0;
  std::uint32_t key = 0;
};
struct HashMessage {
  std::uint64_t seq = 0;
  std::uint64_t hash = 0;
};
// The sender leaves on purpose; its seat is free at once.
struct ByeMessage {};

// Either way: a keep-alive, answered at once with a pong of the same number.
struct PingMessage {
  std::uint64_t number = 0;
};
struct PongMessage {
  std::uint64_t number = 0;
};

// Relay to client.
struct RoomMessage {
  RoomCode code;
  std::uint8_t seat = 0;
  Word token;
  std::uint8_t flags = 0;
};
struct RefusedMessage {
  Refusal reason = Refusal::unknown;
  std::optional<Word> detail;  // with `version`: the room's determinism id
};
struct ResumedMessage {
  std::uint8_t seat = 0;
};
// The next `count` messages are past `seq`s, to be applied without their delays.
struct HistoryMessage {
  std::uint64_t count = 0;
};
struct StreamMessage {
  std::uint64_t seq = 0;
  std::uint8_t seat = 0;
  std::uint32_t delay_ms = 0;
  std::uint32_t key = 0;
};
struct PeerHashMessage {
  std::uint8_t seat = 0;
  std::uint64_t seq = 0;
  std::uint64_t hash = 0;
};
struct PeerMessage {
  std::uint8_t seat = 0;
  Presence presence = Presence::here;
};
// Someone with another determinism id tried to join.
struct VisitorMessage {
  Word id;
};

using Message = std::variant<HostMessage, JoinMessage, WatchMessage, ResumeMessage, KeyMessage, HashMessage, ByeMessage,
                             PingMessage, PongMessage, RoomMessage, RefusedMessage, ResumedMessage, HistoryMessage,
                             StreamMessage, PeerHashMessage, PeerMessage, VisitorMessage>;

// The largest values the fields may carry.
inline constexpr std::uint32_t kMaxDelayMs = 600'000;
inline constexpr std::uint8_t kMaxSeat = 16;
inline constexpr std::uint8_t kSpectatorSeat = 0;

// A formatted message, kept without the heap so that the game's thread can send one.
class MessageText {
 public:
  std::string_view view() const { return {chars_.data(), size_}; }
  // Drops what does not fit; no message comes near the limit.
  void append(std::string_view text);
  void clear() { size_ = 0; }

 private:
  std::array<char, kMaxMessageBytes> chars_{};
  std::size_t size_ = 0;
};

// Null for anything that is not exactly one message.
std::optional<Message> parse_message(std::string_view text);
void format_message(const Message& message, MessageText& out);
std::string format_message(const Message& message);

std::string_view refusal_name(Refusal reason);
std::string_view presence_name(Presence presence);

}  // namespace platform::net
