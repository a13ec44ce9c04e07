// The devices' key maps: every platform key arrives as the PC's key text.
#include "console/keys.hpp"

#include <SDL.h>
#include <curses.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/sdl/sdl_keys.hpp"
#include "platform/realtime/typematic.hpp"
#include "platform/terminal/terminal_keys.hpp"

#include "support/key_text.hpp"

namespace {

using console::KeyPress;

using testing_support::ext;
using testing_support::text_of;

// One key event and what it must become. The text "none" stands for no key press at all.
struct SdlCase {
  SDL_Keycode sym;
  SDL_Scancode scancode;
  Uint16 mod;
  std::string text;
  int make;  // -1: not checked
};

// These keys are translated from the key event itself, without waiting for a text event. Modifiers
// change the text but not the make code: F1 gives 59, 84, 94 or 104 as extended code, and its make
// code stays 59. The Home symbol with the scancode of keypad 7 shows that the scancode decides for
// the keypad.
TEST(SdlKeys, KeyEventsMapToPcCodes) {
  const SdlCase cases[] = {
      {SDLK_a, SDL_SCANCODE_A, KMOD_LCTRL, "\x01", 30},
      {SDLK_d, SDL_SCANCODE_D, KMOD_LALT, ext(32), 32},
      {SDLK_m, SDL_SCANCODE_M, KMOD_RCTRL, "\r", -1},
      {SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_NONE, "\r", 28},
      {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_NONE, "\r", -1},
      {SDLK_SPACE, SDL_SCANCODE_SPACE, KMOD_NONE, " ", 57},
      {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KMOD_NONE, "\x1b", 1},
      {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, KMOD_NONE, "\b", -1},
      {SDLK_TAB, SDL_SCANCODE_TAB, KMOD_NONE, "\t", -1},
      {SDLK_F1, SDL_SCANCODE_F1, KMOD_NONE, ext(59), 59},
      {SDLK_F1, SDL_SCANCODE_F1, KMOD_LSHIFT, ext(84), 59},
      {SDLK_F1, SDL_SCANCODE_F1, KMOD_LCTRL, ext(94), 59},
      {SDLK_F1, SDL_SCANCODE_F1, KMOD_LALT, ext(104), 59},
      {SDLK_F10, SDL_SCANCODE_F10, KMOD_NONE, ext(68), 68},
      {SDLK_F11, SDL_SCANCODE_F11, KMOD_NONE, ext(133), 87},
      {SDLK_F12, SDL_SCANCODE_F12, KMOD_NONE, ext(134), 88},
      {SDLK_UP, SDL_SCANCODE_UP, KMOD_NONE, ext(72), 72},
      {SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, KMOD_NONE, ext(81), 81},
      {SDLK_KP_7, SDL_SCANCODE_KP_7, KMOD_NONE, "7", 71},
      {SDLK_HOME, SDL_SCANCODE_KP_7, KMOD_NONE, "7", 71},
      {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, "none", -1},
  };
  for (const SdlCase& c : cases) {
    SDL_Keysym key{};
    key.sym = c.sym;
    key.scancode = c.scancode;
    key.mod = c.mod;
    EXPECT_FALSE(platform::types_text(key)) << SDL_GetKeyName(c.sym);
    const auto press = platform::pc_key_from_sdl(key);
    EXPECT_EQ(text_of(press), c.text) << SDL_GetKeyName(c.sym) << " mod " << c.mod;
    // A missing press has already failed the text comparison, so it is skipped here rather than
    // dereferenced.
    if (c.make >= 0 && press) {
      EXPECT_EQ(press->key, c.make) << SDL_GetKeyName(c.sym);
    }
  }
}

// For a printable key exactly one of the two routes may answer: types_text says yes and the key
// map gives nothing. If both answered, one stroke would be typed twice. The character then comes
// through typed_key, which has no key for one outside the PC's character set, such as the euro
// sign.
TEST(SdlKeys, PrintableKeysWaitForTheirTextWhichFollowsTheLayout) {
  const std::pair<SDL_Keycode, Uint16> typing[] = {
      {SDLK_a, KMOD_NONE},           {SDLK_a, KMOD_LSHIFT}, {SDLK_5, KMOD_NONE},
      {SDLK_AMPERSAND, KMOD_LSHIFT}, {0xE4, KMOD_NONE},     {SDLK_q, KMOD_RALT /* AltGr types a character */},
  };
  for (const auto& [sym, mod] : typing) {
    SDL_Keysym key{};
    key.sym = sym;
    key.mod = mod;
    EXPECT_TRUE(platform::types_text(key)) << SDL_GetKeyName(sym);
    EXPECT_FALSE(platform::pc_key_from_sdl(key)) << SDL_GetKeyName(sym);
  }
  const std::pair<char32_t, std::string> texts[] = {
      {U'j', "j"},    {U'J', "J"},    {U'7', "7"}, {U'ä', "\x84"},
      {U'Ä', "\x8E"}, {U'ß', "\xE1"}, {U'@', "@"}, {U'€', "none"},
  };
  for (const auto& [character, text] : texts) {
    EXPECT_EQ(text_of(console::typed_key(character)), text) << static_cast<unsigned>(character);
  }
}

// The press carries both the keypad mark and the scan code, which leaves the choice between the
// digit and the cursor movement to the console.
TEST(SdlKeys, KeypadKeysFollowTheConsolesNumLock) {
  SDL_Keysym key{};
  key.sym = SDLK_KP_8;
  key.scancode = SDL_SCANCODE_KP_8;
  const auto press = platform::pc_key_from_sdl(key);
  ASSERT_TRUE(press);
  EXPECT_TRUE(press->keypad);
  EXPECT_EQ(press->scan, 72);  // cursor up while Num Lock is off
}

struct CursesCase {
  int code;  // a KEY_* code, or 0 to use `character`
  unsigned character;
  std::string text;
};

TEST(TerminalKeys, MapToPcCodes) {
  // Terminals commonly number function keys in blocks of twelve per modifier: 1 + 12 = 13 is
  // Shift+F1, 1 + 24 = 25 is Ctrl+F1 and 1 + 48 = 49 is Alt+F1. Both line endings become a
  // carriage return, and 127 becomes a backspace.
  const CursesCase cases[] = {
      {KEY_F(1), 0, ext(59)},
      {KEY_F(13), 0, ext(84)},
      {KEY_F(25), 0, ext(94)},
      {KEY_F(49), 0, ext(104)},
      {KEY_F(12), 0, ext(134)},
      {KEY_UP, 0, ext(72)},
      {KEY_DC, 0, ext(83)},
      {KEY_ENTER, 0, "\r"},
      {KEY_BACKSPACE, 0, "\b"},
      {KEY_A1, 0, "7"},
      {KEY_MOUSE, 0, "none"},
      {0, '\r', "\r"},
      {0, '\n', "\r"},
      {0, 'n', "n"},
      {0, 'J', "J"},
      {0, '7', "7"},
      {0, ' ', " "},
      {0, 127, "\b"},
      {0, 4, "\x04"},
      {0, 0xE4, "\x84"},
      {0, 0xDF, "\xE1"},
      {0, 0x4E00, "none"},
  };
  for (const CursesCase& c : cases) {
    const auto press =
        c.code != 0 ? platform::pc_key_from_curses_code(c.code) : platform::pc_key_from_character(c.character);
    EXPECT_EQ(text_of(press), c.text) << c.code << " " << c.character;
  }
}

// After Esc a letter of either case counts as Alt with that key, giving its scan code as extended
// code. Other characters tested here give no key, since "[" opens a sequence.
TEST(TerminalKeys, EscapeStartsAltLettersOrUnknownSequences) {
  EXPECT_EQ(text_of(platform::pc_key_after_escape('d')), ext(32));
  EXPECT_EQ(text_of(platform::pc_key_after_escape('Q')), ext(16));
  EXPECT_EQ(text_of(platform::pc_key_after_escape('[')), "none");
  EXPECT_EQ(text_of(platform::pc_key_after_escape('5')), "none");
}

// What ncurses reads, from a list, as the terminal device's decoder sees it.
class ListedInput final : public platform::CursesInputSource {
 public:
  explicit ListedInput(std::vector<platform::CursesInput> inputs) : inputs_(std::move(inputs)) {}
  std::optional<platform::CursesInput> next() override {
    // An empty result means nothing more is waiting now, which is how the decoder tells a lone Esc
    // from the start of something longer.
    if (position_ == inputs_.size()) return std::nullopt;
    return inputs_[position_++];
  }
  // Steps back and stores the input there, so the following next() returns it. This needs an
  // earlier next() that returned an input; at position 0 there is no place to go back to.
  void unget(platform::CursesInput input) override { inputs_[--position_] = input; }

 private:
  std::vector<platform::CursesInput> inputs_;
  std::size_t position_ = 0;
};

// Keys and resizes share one list, so their order relative to each other is checked too. Sequences
// are copied into a list of their own, which keeps them valid after the call.
class KeyTexts final : public platform::TerminalInputSink {
 public:
  void key(const KeyPress& press) override { texts.push_back(text_of(press)); }
  void resized() override { texts.push_back("resize"); }
  void sequence(std::string_view bytes) override { sequences.emplace_back(bytes); }
  std::vector<std::string> texts;
  std::vector<std::string> sequences;
};

std::vector<platform::CursesInput> typed(std::string_view characters) {
  std::vector<platform::CursesInput> out;
  // The false marks a character rather than a KEY_ code. Going through unsigned char keeps bytes
  // above 127 from turning into huge values where char is signed.
  for (const char c : characters) out.push_back({false, static_cast<unsigned char>(c)});
  return out;
}

struct DecodeCase {
  const char* name;
  std::vector<platform::CursesInput> input;
  std::vector<std::string> keys;
};

TEST(TerminalKeys, TheDecoderReadsKeysWholeAndDropsUnknownSequencesWhole) {
  // "\x1b" and "dN" are separate literals because d is a hex digit and would otherwise be taken
  // into the escape. In "\x1b[23;99~5" the "~" ends the sequence, so only the 5 is a key; the
  // sequence cut short gives no key, not even its Esc.
  const DecodeCase cases[] = {
      {"letters", typed("jN"), {"j", "N"}},
      {"Esc alone", typed("\x1b"), {"\x1b"}},
      {"Alt+D, then N typed at once", typed("\x1b" "dN"), {ext(32), "N"}},
      {"Esc twice: Esc, then Esc", typed("\x1b\x1b"), {"\x1b", "\x1b"}},
      {"an unknown CSI sequence goes whole", typed("\x1b[23;99~5"), {"5"}},
      {"SS3 and its one character", typed("\x1bOq2"), {"2"}},
      {"a sequence cut short", typed("\x1b[1;"), {}},
      {"Esc before a key ncurses decoded", {{false, 27}, {true, KEY_UP}}, {"\x1b", ext(72)}},
      {"a resize among keys", {{false, 'a'}, {true, KEY_RESIZE}, {false, 'b'}}, {"a", "resize", "b"}},
      {"a code no PC key has", {{true, KEY_MAX}}, {}},
  };
  for (const DecodeCase& c : cases) {
    ListedInput source(c.input);
    KeyTexts sink;
    platform::TerminalInputState state;
    platform::decode_terminal_input(source, sink, state);
    EXPECT_EQ(sink.texts, c.keys) << c.name;
    // Inputs left unread would be lost with the source, even when the keys so far are right.
    EXPECT_FALSE(source.next()) << c.name << ": all of it read";
  }
}

struct ReadsCase {
  const char* name;
  std::vector<std::string_view> reads;  // what came at each read
  std::vector<std::string> keys;
  std::vector<std::string> sequences;
};

// Terminal answers reach the sink as whole sequences, however the reads split them, and keys after
// them are still typed. Esc P both starts a string and means Alt+P: with nothing behind it in the
// read, it is the key. An Esc that ends a read inside a string is held back, since the next read
// may bring the backslash that closes the string or, as here, a "d" that makes it Alt+D.
TEST(TerminalKeys, AnswersInPiecesAreNeverTypedAsKeys) {
  const ReadsCase cases[] = {
      {"device attributes split after their digits", {"\x1b[?62;", "4c5"}, {"5"}, {"\x1b[?62;4c"}},
      {"split right after the bracket", {"J\x1b[", "?1;2c"}, {"J"}, {"\x1b[?1;2c"}},
      {"XTGETTCAP's answer in three pieces", {"\x1bP1+r43", "6f=3235", "36\x1b\\N"}, {"N"},
       {"\x1bP1+r436f=323536\x1b\\"}},
      {"an OSC answer ended by BEL", {"\x1b]4;130;rgb:af/5f/00\a2"}, {"2"}, {"\x1b]4;130;rgb:af/5f/00\a"}},
      {"Esc inside a string starts anew", {"\x1bPab\x1b", "dN"}, {ext(32), "N"}, {}},
      {"Alt+P alone is a key", {"\x1bP"}, {ext(25)}, {}},
  };
  for (const ReadsCase& c : cases) {
    KeyTexts sink;
    // The state outlives the single reads and carries an unfinished answer over: "\x1b[?62;" waits
    // here until "4c5" brings the closing "c". A new state for each read would type the rest as
    // keys.
    platform::TerminalInputState state;
    for (const std::string_view read : c.reads) {
      ListedInput source(typed(read));
      platform::decode_terminal_input(source, sink, state);
    }
    EXPECT_EQ(sink.texts, c.keys) << c.name;
    EXPECT_EQ(sink.sequences, c.sequences) << c.name;
  }
}

}  // namespace

namespace {

TEST(Typematic, AHeldKeyRepeatsAtThePcsRate) {
  platform::Typematic typematic;
  const console::KeyPress seven = *console::key_from_name("7");
  EXPECT_FALSE(typematic.next_due());
  typematic.press(36, seven, 1000);
  EXPECT_FALSE(typematic.due(1499));
  std::vector<std::uint32_t> repeats;
  for (std::uint32_t t = 1000; t <= 2000; ++t) {
    // Each call hands out at most one repeat, so a caller has to loop until nothing is due.
    while (const auto key = typematic.due(t)) {
      EXPECT_EQ(key->character, '7');
      repeats.push_back(t);
    }
  }
  // After half a second, then every 92 ms: 10.9 a second.
  EXPECT_EQ(repeats, (std::vector<std::uint32_t>{1500, 1592, 1684, 1776, 1868, 1960}));
  typematic.release(99);  // another key going up changes nothing
  EXPECT_TRUE(typematic.next_due());
  // Only the release of the held key's own code stops it; after that even a much later check finds
  // nothing due.
  typematic.release(36);
  EXPECT_FALSE(typematic.due(5000));
}

TEST(Typematic, ALateCheckCatchesUpRatherThanLosingRepeats) {
  platform::Typematic typematic;
  typematic.press(1, *console::key_from_name("a"), 0);
  int repeats = 0;
  while (typematic.due(500 + 3 * 92)) ++repeats;
  // The check comes at 776 ms, when the repeats of 500, 592, 684 and 776 are all due, the last one
  // exactly at its time.
  EXPECT_EQ(repeats, 4);
}

}  // namespace
