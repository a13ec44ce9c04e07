/*
 * Turns one line of text into a typed message and back. Parsing cuts the line at its spaces, picks
 * a parser by keyword and field count, and has that parser check each field; one bad field refuses
 * the whole message, so a caller sees a complete message or none. Formatting visits the message
 * and writes the keyword and fields in the order the parser reads them. A change to a message's
 * form therefore has to be made on both sides. No state is kept between calls.
 */
#include "platform/net/message.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace platform::net {
namespace {

// The position of a name is the numeric value of its Refusal: refused casts the index found here
// to the enum and refusal_name indexes by it. "full" at index 1 is Refusal value 1, so this order
// and the enum's must change together.
constexpr std::array kRefusalNames = {
    std::string_view{"unknown"}, std::string_view{"full"},  std::string_view{"version"},   std::string_view{"limit"},
    std::string_view{"gone"},    std::string_view{"token"}, std::string_view{"spectators"}};
// Ordered by the numeric values of Presence, used both ways as the refusal names are.
constexpr std::array kPresenceNames = {std::string_view{"here"}, std::string_view{"away"}, std::string_view{"gone"},
                                       std::string_view{"quiet"}};

// The keyword and four fields, as "room" and "seq" need; a longer message would be refused by
// split until this grows.
constexpr std::size_t kMostFields = 5;

// The message's fields between single spaces; null for empty fields or too many.
struct Fields {
  // Views into the text given to split, so they are good only as long as that text lives.
  std::array<std::string_view, kMostFields> items{};
  std::size_t count = 0;
};

// For "ping 7" the first end is 4 and the next start 5, giving "ping" and "7". A leading, doubled
// or trailing space makes end equal start and refuses the text, as does empty text, so a result
// has at least one field.
std::optional<Fields> split(std::string_view text) {
  Fields fields;
  std::size_t start = 0;
  while (true) {
    // Without a further space find gives npos, which min turns into the end of the text.
    const std::size_t end = std::min(text.find(' ', start), text.size());
    if (end == start || fields.count == kMostFields) return std::nullopt;
    fields.items[fields.count++] = text.substr(start, end - start);
    if (end == text.size()) return fields;
    start = end + 1;
  }
}

// Reads the whole of `text` as a number no larger than `most`. from_chars skips no spaces and
// takes no plus sign, nor a minus for the unsigned types used here; "12x" is refused because
// reading stops before the x, and an overflow comes back as an error.
template <typename Number>
std::optional<Number> number(std::string_view text, Number most, int base = 10) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc{} || end != text.data() + text.size() || value > most) return std::nullopt;
  return value;
}

// A player's seat, 1 and up.
std::optional<std::uint8_t> seat(std::string_view text) {
  const auto value = number<unsigned>(text, kMaxSeat);
  if (!value || *value == kSpectatorSeat) return std::nullopt;
  return static_cast<std::uint8_t>(*value);
}

// A player's seat or the spectators' 0.
std::optional<std::uint8_t> seat_or_spectator(std::string_view text) {
  const auto value = number<unsigned>(text, kMaxSeat);
  if (!value) return std::nullopt;
  return static_cast<std::uint8_t>(*value);
}

// The bound of 255 keeps the cast to eight bits from losing anything.
std::optional<std::uint8_t> flags(std::string_view text) {
  const auto value = number<unsigned>(text, 255);
  if (!value) return std::nullopt;
  return static_cast<std::uint8_t>(*value);
}

// Held to the largest signed 64-bit value, though the type is unsigned, so a parsed value also
// fits a signed 64-bit integer. Ids, ping numbers and history counts go through here too.
std::optional<std::uint64_t> sequence(std::string_view text) {
  return number<std::uint64_t>(text, std::numeric_limits<std::int64_t>::max());
}

std::optional<std::uint64_t> hash(std::string_view text) {
  // Sixteen hex digits fill 64 bits; the length check also refuses longer texts padded with zeros,
  // which from_chars alone would accept.
  if (text.size() > 16) return std::nullopt;
  return number<std::uint64_t>(text, std::numeric_limits<std::uint64_t>::max(), 16);
}

template <std::size_t N>
std::optional<std::size_t> index_of(const std::array<std::string_view, N>& names, std::string_view text) {
  const auto found = std::find(names.begin(), names.end(), text);
  if (found == names.end()) return std::nullopt;
  return static_cast<std::size_t>(found - names.begin());
}

// Each parser gets the fields after the keyword.
std::optional<Message> host(const std::string_view* f) {
  // The fields are read without looking at their number, because parse_message calls a parser only
  // when the count fits.
  const auto id = Word::from(f[0]);
  const auto bits = flags(f[1]);
  if (!id || !bits) return std::nullopt;
  return HostMessage{*id, *bits};
}

// Join and watch messages have the same fields, a room code and then an id, so one parser builds
// either.
template <typename Entering>
std::optional<Message> enter(const std::string_view* f) {
  const auto code = RoomCode::from(f[0]);
  const auto id = Word::from(f[1]);
  if (!code || !id) return std::nullopt;
  return Entering{*code, *id};
}

// Shared by the messages that carry a single number: ping, pong and history.
template <typename Numbered>
std::optional<Message> numbered(const std::string_view* f) {
  const auto value = sequence(f[0]);
  if (!value) return std::nullopt;
  return Numbered{*value};
}

std::optional<Message> visitor(const std::string_view* f) {
  const auto id = Word::from(f[0]);
  if (!id) return std::nullopt;
  return VisitorMessage{*id};
}

std::optional<Message> resume(const std::string_view* f) {
  const auto code = RoomCode::from(f[0]);
  const auto token = Word::from(f[1]);
  const auto last = sequence(f[2]);
  if (!code || !token || !last) return std::nullopt;
  return ResumeMessage{*code, *token, *last};
}

std::optional<Message> key(const std::string_view* f) {
  const auto id = sequence(f[0]);
  // The delay has its own limit, while the key code below may be any 32-bit value.
  const auto delay = number<std::uint32_t>(f[1], kMaxDelayMs);
  const auto code = number<std::uint32_t>(f[2], std::numeric_limits<std::uint32_t>::max());
  if (!id || !delay || !code) return std::nullopt;
  return KeyMessage{*id, *delay, *code};
}

std::optional<Message> hash_message(const std::string_view* f) {
  const auto seq = sequence(f[0]);
  const auto value = hash(f[1]);
  if (!seq || !value) return std::nullopt;
  return HashMessage{*seq, *value};
}

std::optional<Message> room(const std::string_view* f) {
  const auto code = RoomCode::from(f[0]);
  const auto who = seat_or_spectator(f[1]);
  const auto token = Word::from(f[2]);
  const auto bits = flags(f[3]);
  if (!code || !who || !token || !bits) return std::nullopt;
  return RoomMessage{*code, *who, *token, *bits};
}

std::optional<Message> refused(const std::string_view* f, std::size_t count) {
  const auto reason = index_of(kRefusalNames, f[0]);
  if (!reason) return std::nullopt;
  RefusedMessage message{static_cast<Refusal>(*reason), std::nullopt};
  // The detail may be left out, but one that is there must be a valid Word: "refused version 1.2"
  // keeps "1.2", and a detail with a character outside word_char refuses the message.
  if (count == 2) {
    message.detail = Word::from(f[1]);
    if (!message.detail) return std::nullopt;
  }
  return message;
}

std::optional<Message> resumed(const std::string_view* f) {
  const auto who = seat_or_spectator(f[0]);
  if (!who) return std::nullopt;
  return ResumedMessage{*who};
}

std::optional<Message> stream(const std::string_view* f) {
  const auto seq = sequence(f[0]);
  // Seat 0 is refused here, unlike in room and resumed, which a spectator may get.
  const auto who = seat(f[1]);
  const auto delay = number<std::uint32_t>(f[2], kMaxDelayMs);
  const auto code = number<std::uint32_t>(f[3], std::numeric_limits<std::uint32_t>::max());
  if (!seq || !who || !delay || !code) return std::nullopt;
  return StreamMessage{*seq, *who, *delay, *code};
}

std::optional<Message> peer_hash(const std::string_view* f) {
  const auto who = seat(f[0]);
  const auto seq = sequence(f[1]);
  const auto value = hash(f[2]);
  if (!who || !seq || !value) return std::nullopt;
  return PeerHashMessage{*who, *seq, *value};
}

std::optional<Message> peer(const std::string_view* f) {
  const auto who = seat(f[0]);
  const auto presence = index_of(kPresenceNames, f[1]);
  if (!who || !presence) return std::nullopt;
  return PeerMessage{*who, static_cast<Presence>(*presence)};
}

// A space is not among these, so a Word written into a message stays one field when it is split
// again. Plain comparisons keep the answer independent of the locale.
bool word_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_' || c == '-';
}

void append_number(MessageText& out, std::uint64_t value, int base = 10) {
  // The longest 64-bit value takes 20 decimal digits or 16 hex digits, so to_chars has room in
  // either base.
  std::array<char, 24> digits{};
  const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value, base);
  out.append(std::string_view(digits.data(), static_cast<std::size_t>(result.ptr - digits.data())));
}

// Visited with the message held in the variant; each overload begins with keyword, which clears
// `out`, so a text can be reused. Values are written as they are, without the parsers' range
// checks.
struct Formatter {
  MessageText& out;
  void keyword(std::string_view text) {
    out.clear();
    out.append(text);
  }
  void field(std::string_view text) {
    out.append(" ");
    out.append(text);
  }
  // Narrower integers widen to this overload, so a value held in one byte is written as digits and
  // not as a character.
  void field(std::uint64_t value) {
    out.append(" ");
    append_number(out, value);
  }
  // Written without leading zeros, 255 as "ff"; the hash parser takes any length from 1 to 16
  // digits.
  void hex(std::uint64_t value) {
    out.append(" ");
    append_number(out, value, 16);
  }

  void operator()(const HostMessage& m) {
    keyword("host");
    field(m.id.view());
    field(m.flags);
  }
  void operator()(const JoinMessage& m) {
    keyword("join");
    field(m.code.view());
    field(m.id.view());
  }
  void operator()(const WatchMessage& m) {
    keyword("watch");
    field(m.code.view());
    field(m.id.view());
  }
  void operator()(const ResumeMessage& m) {
    keyword("resume");
    field(m.code.view());
    field(m.token.view());
    field(m.last_seq);
  }
  void operator()(const KeyMessage& m) {
    keyword("key");
    field(m.id);
    field(m.delay_ms);
    field(m.key);
  }
  void operator()(const HashMessage& m) {
    keyword("hash");
    field(m.seq);
    hex(m.hash);
  }
  void operator()(const ByeMessage&) { keyword("bye"); }
  void operator()(const PingMessage& m) {
    keyword("ping");
    field(m.number);
  }
  void operator()(const PongMessage& m) {
    keyword("pong");
    field(m.number);
  }
  void operator()(const RoomMessage& m) {
    keyword("room");
    field(m.code.view());
    field(m.seat);
    field(m.token.view());
    field(m.flags);
  }
  void operator()(const RefusedMessage& m) {
    keyword("refused");
    field(refusal_name(m.reason));
    // Leaving out an absent detail gives the shorter of the two forms parse_message accepts.
    if (m.detail) field(m.detail->view());
  }
  void operator()(const ResumedMessage& m) {
    keyword("resumed");
    field(m.seat);
  }
  void operator()(const HistoryMessage& m) {
    keyword("history");
    field(m.count);
  }
  void operator()(const StreamMessage& m) {
    // The keyword is "seq", not the type's name, and must match the one parse_message looks for.
    keyword("seq");
    field(m.seq);
    field(m.seat);
    field(m.delay_ms);
    field(m.key);
  }
  void operator()(const PeerHashMessage& m) {
    keyword("peerhash");
    field(m.seat);
    field(m.seq);
    hex(m.hash);
  }
  void operator()(const PeerMessage& m) {
    keyword("peer");
    field(m.seat);
    field(presence_name(m.presence));
  }
  void operator()(const VisitorMessage& m) {
    keyword("visitor");
    field(m.id.view());
  }
};

}  // namespace

std::optional<Word> Word::from(std::string_view text) {
  // The length is checked before the copy below, which has no bound of its own.
  if (text.empty() || text.size() > kCapacity || !std::all_of(text.begin(), text.end(), word_char)) {
    return std::nullopt;
  }
  Word word;
  std::copy(text.begin(), text.end(), word.chars_.begin());
  word.size_ = text.size();
  return word;
}

std::optional<RoomCode> RoomCode::from(std::string_view text) {
  if (text.size() != kLength) return std::nullopt;
  RoomCode code;
  for (std::size_t i = 0; i < kLength; ++i) {
    // Small letters become capitals before the lookup, so a code typed in either case gives the
    // same RoomCode: 'c' is 2 past 'a' and becomes 'C'.
    const char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
    if (kAlphabet.find(c) == std::string_view::npos) return std::nullopt;
    code.chars_[i] = c;
  }
  return code;
}

RoomCode RoomCode::from_indices(const std::array<std::uint32_t, kLength>& indices) {
  RoomCode code;
  // The remainder lets an index be any 32-bit number: one equal to the alphabet's size wraps to
  // its first character.
  for (std::size_t i = 0; i < kLength; ++i) code.chars_[i] = kAlphabet[indices[i] % kAlphabet.size()];
  return code;
}

std::optional<Message> parse_message(std::string_view text) {
  // Overlong text is turned away before any of it is scanned.
  if (text.size() > kMaxMessageBytes) return std::nullopt;
  const auto fields = split(text);
  if (!fields) return std::nullopt;
  const std::string_view keyword = fields->items[0];
  const std::string_view* rest = fields->items.data() + 1;
  // split never succeeds with no fields, so this cannot wrap below zero.
  const std::size_t count = fields->count - 1;
  // Keyword and count must both match; a known keyword with the wrong number of fields falls
  // through to the null at the end.
  if (keyword == "host" && count == 2) return host(rest);
  if (keyword == "join" && count == 2) return enter<JoinMessage>(rest);
  if (keyword == "watch" && count == 2) return enter<WatchMessage>(rest);
  if (keyword == "resume" && count == 3) return resume(rest);
  if (keyword == "key" && count == 3) return key(rest);
  if (keyword == "hash" && count == 2) return hash_message(rest);
  if (keyword == "bye" && count == 0) return ByeMessage{};
  if (keyword == "ping" && count == 1) return numbered<PingMessage>(rest);
  if (keyword == "pong" && count == 1) return numbered<PongMessage>(rest);
  if (keyword == "room" && count == 4) return room(rest);
  if (keyword == "refused" && (count == 1 || count == 2)) return refused(rest, count);
  if (keyword == "resumed" && count == 1) return resumed(rest);
  if (keyword == "history" && count == 1) return numbered<HistoryMessage>(rest);
  if (keyword == "seq" && count == 4) return stream(rest);
  if (keyword == "peerhash" && count == 3) return peer_hash(rest);
  if (keyword == "peer" && count == 2) return peer(rest);
  if (keyword == "visitor" && count == 1) return visitor(rest);
  return std::nullopt;
}

void MessageText::append(std::string_view text) {
  // What does not fit is cut without a sign: with 3 bytes left, a text of 5 adds its first 3.
  // size_ grows only by what was taken, so the subtraction cannot wrap.
  const std::size_t taken = std::min(text.size(), chars_.size() - size_);
  std::copy_n(text.data(), taken, chars_.data() + size_);
  size_ += taken;
}

// Replaces what `out` held and returns no sign of a cut.
void format_message(const Message& message, MessageText& out) {
  std::visit(Formatter{out}, message);
}

// The same text as an owned string, since the view would end with the local `text`.
std::string format_message(const Message& message) {
  MessageText text;
  format_message(message, text);
  return std::string(text.view());
}

std::string_view refusal_name(Refusal reason) {
  // There is no range check, so `reason` must be one of the values the table covers; those parsed
  // by refused always are.
  return kRefusalNames[static_cast<std::size_t>(reason)];
}
std::string_view presence_name(Presence presence) {
  return kPresenceNames[static_cast<std::size_t>(presence)];
}

}  // namespace platform::net
