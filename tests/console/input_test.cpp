/*
 * Checks the console's input and the small text and number helpers around it. Pressed keys go into
 * a queue that key_waiting looks at and read_key empties, unless an armed trap takes them first;
 * trapped keys and a request to end take effect when check_key_trap is called. The later tests
 * cover number reading, text order, the random generator's fixed sequence, and key names that must
 * lead back to the same key.
 */
#include "console/input.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include <cmath>
#include <string>

#include "console/errors.hpp"
#include "console/keys.hpp"
#include "console/random.hpp"
#include "console/text.hpp"
#include "support/console_fixture.hpp"

namespace {

using namespace console;
using namespace std::string_literals;
using testing_support::ConsoleTest;

class InputTest : public ConsoleTest {};

// The text is a std::string because special keys arrive as a NUL followed by a scan code, and a C
// string would end at that NUL.
struct KeyCase {
  const char* key;
  std::uint8_t flags;
  std::string text;
};

TEST_F(InputTest, KeysArriveAsTheirKeyTexts) {
  const KeyCase cases[] = {
      {"Enter", 0, "\r"},
      {"Space", 0, " "},
      {"KP7", kNumLockBit, "7"},
      {"KP7", 0, "\0\x47"s},
      {"Up", 0, "\0\x48"s},
      {"Alt+D", 0, "\0\x20"s},
      {"F1", 0, "\0\x3B"s},
      {"Shift+F1", 0, "\0\x54"s},
      {"Ctrl+M", 0, "\r"},
      {"n", 0, "n"},
      {"N", 0, "N"},
      {"F12", 0, "\0\x86"s},
      {"KP0", kNumLockBit, "0"},
      {"Plus", 0, "+"},
  };
  for (const KeyCase& c : cases) {
    // The flags must be set before the key comes, as they decide what a keypad key gives: KP7 is
    // "7" with NumLock and NUL with 0x47 without it.
    write_keyboard_flags(c.flags);
    press(c.key);
    // -1 means a key is waiting. Asking doesn't take it, so read_key still gets it afterwards.
    EXPECT_EQ(key_waiting(), -1) << c.key;
    EXPECT_EQ(read_key(), c.text) << c.key;
  }
}

TEST_F(InputTest, AnEmptyKeyboardGivesNothing) {
  EXPECT_EQ(key_waiting(), 0);
  EXPECT_EQ(read_key(), "");
}

TEST_F(InputTest, TheQueueKeepsFifteenKeysInOrderAndDropsTheRest) {
  const char* names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p"};
  // Sixteen presses for fifteen places: the p finds the queue full and is lost, while the earlier
  // keys stay.
  for (const char* name : names) press(name);
  std::string got;
  while (key_waiting() != 0) got += read_key();
  EXPECT_EQ(got, "abcdefghijklmno");
}

// The trap takes a plain function without arguments, so the calls are counted in a global that
// each test sets back to 0 first.
int g_trap_calls = 0;
void count_trap() {
  ++g_trap_calls;
}
void count_and_press_f1_again() {
  ++g_trap_calls;
  // Presses only on the first call; without that condition each served press would leave another
  // one behind.
  if (g_trap_calls == 1) console::key_pressed(*console::key_from_name("F1"));
}

TEST_F(InputTest, AnArmedTrapSwallowsF1AndRunsAtTheNextCheck) {
  g_trap_calls = 0;
  set_key_trap(1, count_trap);
  press("F1");  // bound but not armed: an ordinary key
  EXPECT_EQ(read_key(), "\0\x3B"s);
  check_key_trap();
  EXPECT_EQ(g_trap_calls, 0);

  enable_key_trap(1);
  // With or without a modifier it is the same trap key. None of the four presses reaches the
  // queue, and each is served by one check.
  for (const char* f1 : {"F1", "Shift+F1", "Ctrl+F1", "Alt+F1"}) {
    press(f1);
    EXPECT_EQ(key_waiting(), 0) << f1;
    check_key_trap();
  }
  EXPECT_EQ(g_trap_calls, 4);
  // A served press is used up, so another check runs nothing.
  check_key_trap();
  EXPECT_EQ(g_trap_calls, 4);
}

TEST_F(InputTest, APressWhileTheRoutineRunsIsServedAfterItReturns) {
  g_trap_calls = 0;
  set_key_trap(1, count_and_press_f1_again);
  enable_key_trap(1);
  press("F1");
  check_key_trap();
  // The press made inside the routine is held back instead of starting the routine within itself.
  // It isn't in the queue either, and the next check serves it.
  EXPECT_EQ(g_trap_calls, 1);
  EXPECT_EQ(key_waiting(), 0);
  check_key_trap();
  EXPECT_EQ(g_trap_calls, 2);
}

TEST_F(InputTest, TrapKeyNumbersOutsideOneToFourteenAreErrors) {
  EXPECT_THROW(set_key_trap(15, count_trap), ProgrammingError);
  EXPECT_THROW(enable_key_trap(0), ProgrammingError);
}

TEST_F(InputTest, AnEndRequestLeavesInTextModeWithNumLockOff) {
  // The request itself doesn't throw; the exception comes from the next check. Of the flags only
  // NumLock is cleared, and the other bit, 2, stays set.
  write_keyboard_flags(kNumLockBit | 2);
  request_end();
  EXPECT_THROW(check_key_trap(), ProgramEnded);
  EXPECT_EQ(read_keyboard_flags(), 2);
}

struct NumberCase {
  std::string text;
  float value;
};

TEST(TextOperations, NumberValueReadsTheLeadingNumber) {
  // Leading blanks, tabs and line ends are skipped, and reading stops at the first character that
  // doesn't fit, so "1 2" is 1. A text without a number gives 0 and no error, and an exponent
  // letter without digits counts for nothing.
  const NumberCase cases[] = {
      {"7", 7},      {"", 0},           {"x", 0},          {"\0\x3B"s, 0}, {"23", 23},
      {"0", 0},      {"  -4.5", -4.5F}, {"\t\n12abc", 12}, {"1e3", 1000},  {"2.5D1", 25},
      {"+.5", 0.5F}, {"1e", 1},         {"-", 0},          {".", 0},       {"1 2", 1},
  };
  for (const NumberCase& c : cases) EXPECT_FLOAT_EQ(number_value(c.text), c.value) << '"' << c.text << '"';
}

TEST(TextOperations, CompareTextOrdersBytesAsUnsigned) {
  // Each entry is smaller than the next. "\x84" stands last because its byte is 132; as a signed
  // char it would be negative and come before the digits.
  const std::string ordered[] = {""s, "\0\x48"s, "0", "1", "2", "3", "9", "\x84"};
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_TRUE(compare_text(ordered[i], ordered[i + 1]) < 0) << i;
    EXPECT_TRUE(compare_text(ordered[i + 1], ordered[i]) > 0) << i;
  }
  EXPECT_TRUE(compare_text("ab", "ab") == 0);
  EXPECT_TRUE(compare_text("a", "ab") < 0);
}

TEST(TextOperations, SmallTextHelpers) {
  EXPECT_EQ(to_upper("n"), "N");
  EXPECT_EQ(to_upper("\x84q\0"s), "\x84Q\0"s);  // umlauts and NUL stay
  EXPECT_EQ(char_code("\x84"), 0x84);
  // Positions count from 1. A start past the end gives an empty text, but 0 is an error.
  EXPECT_EQ(text_from("\0\x3B"s, 2), "\x3B");
  EXPECT_EQ(text_from("ab", 3), "");
  EXPECT_EQ(join_text("2", "3"), "23");
  EXPECT_EQ(char_text(25), "\x19");
  EXPECT_THROW(char_code(""), ProgrammingError);
  EXPECT_THROW(text_from("ab", 0), ProgrammingError);
}

TEST(RandomNumbers, TheGeneratorStartsFromItsFixedState) {
  reset_random();
  const double expected[] = {0.9686200609, 0.2017114115, 0.5195159693};
  // The state is set again just before the draws, so they are the first three of the sequence
  // whatever ran earlier.
  reset_random();
  const float first = random_unit();
  EXPECT_NEAR(first, expected[0], 1e-7);
  EXPECT_NEAR(random_unit(), expected[1], 1e-7);
  EXPECT_NEAR(random_unit(), expected[2], 1e-7);
  // 3 * 0.9686 + 1 is about 3.906 and gives 3. The -0.5 below shows that the function rounds down
  // and not toward zero, which would give 0.
  EXPECT_EQ(floor_value(3 * first + 1), 3);
  EXPECT_EQ(floor_value(-0.5F), -1);
  EXPECT_EQ(floor_value(3.9F), 3);
}

TEST(RandomNumbers, NeverReachesOne) {
  // The state whose draw is the largest 31-bit fraction, 2^31 - 1.
  reset_random((0xFFFFFFFEU - 1U) * 3645876429U);  // 3645876429 is 134775813's inverse mod 2^32
  // 2^31 - 1 over 2^31 needs 31 bits and a float has 24, so rounding to nearest would give exactly
  // 1. A draw of 1 to 3 made as above would then come out as 4.
  EXPECT_LT(random_unit(), 1.0F);
}

}  // namespace

namespace {

// A recorded session names each key as the replay tool reads it: every
// named key is named back as the same key, and a key without a name says so.
TEST(KeyNames, EveryNamedKeyIsNamedBackAsTheSameKey) {
  std::vector<std::string> names = {"Space", "Enter", "Esc", "Tab", "Backspace", "Plus", "Up", "Down", "Left",
                                    "Right", "Home", "End", "PgUp", "PgDn", "Ins", "Del", "KPEnter"};
  for (char c = 33; c <= 126; ++c) {
    // The plus sign joins modifiers to keys, so that key goes by the name "Plus".
    if (c != '+') names.emplace_back(1, c);
  }
  for (int n = 0; n <= 9; ++n) names.push_back("KP" + std::to_string(n));
  for (const std::string prefix : {"", "Shift+", "Ctrl+", "Alt+"}) {
    for (int n = 1; n <= 12; ++n) names.push_back(prefix + "F" + std::to_string(n));
    // Without a prefix the letters are already in the list of printable characters.
    if (prefix.empty()) continue;
    for (char c = 'a'; c <= 'z'; ++c) {
      // Shift+a is the letter A itself, whose own name is "A".
      if (prefix != "Shift+") names.push_back(prefix + std::string(1, c));
    }
  }
  for (const std::string& name : names) {
    const auto press = console::key_from_name(name);
    ASSERT_TRUE(press) << name;
    const auto named = console::key_name(*press);
    ASSERT_TRUE(named) << name;
    // The same name, or one of the same key (KPEnter sends what Enter sends).
    const auto again = console::key_from_name(*named);
    ASSERT_TRUE(again) << name;
    // Names may differ, so the keys are compared by all four of these fields. The keypad's own
    // mark is one of them.
    EXPECT_EQ(std::tie(again->character, again->scan, again->key, again->keypad),
              std::tie(press->character, press->scan, press->key, press->keypad))
        << name << " named " << *named;
  }
  // The key can be typed but has no name, and the answer is an empty result instead of a made-up
  // name.
  EXPECT_FALSE(console::key_name(*console::typed_key(U'ä')));
}

}  // namespace
