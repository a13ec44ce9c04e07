// The headless device's scripts and recordings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/input.hpp"
#include "console/program.hpp"
#include "platform/headless/recording.hpp"
#include "platform/headless/script.hpp"
#include "support/console_fixture.hpp"

namespace {

using testing_support::ConsoleTest;

TEST(Script, WordsBecomeEvents) {
  const std::vector<std::string_view> words = {"J",     "+250",     "Space", "shot:a.png", "KP5",
                                               "Alt+D", "Shift+F1", "q",     "Plus"};
  const auto script = platform::parse_script(words);
  ASSERT_EQ(script.error, "");
  ASSERT_EQ(script.events.size(), 8U);
  EXPECT_EQ(script.events[0].press.character, 'J');
  EXPECT_FALSE(script.events[0].delay);
  EXPECT_EQ(script.events[1].press.character, ' ');
  EXPECT_EQ(*script.events[1].delay, 250 * console::kMillisecond);
  EXPECT_EQ(script.events[2].kind, platform::ScriptEvent::Kind::shot);
  EXPECT_EQ(script.events[2].file, "a.png");
  EXPECT_TRUE(script.events[3].press.keypad);
  EXPECT_EQ(script.events[4].press.scan, 32);
  EXPECT_EQ(script.events[5].press.scan, 84);
  EXPECT_EQ(script.events[5].press.key, 59);
  EXPECT_EQ(script.events[7].press.character, '+');
}

TEST(Script, BadWordsAreNamed) {
  for (const std::string_view bad : {"Hyper", "+", "+x", "F13", "KP10", "Ctrl+1", "Alt+", "shot:", "++5", "\x84"}) {
    const std::vector<std::string_view> words = {"J", bad, "N"};
    EXPECT_EQ(platform::parse_script(words).error, std::string(bad)) << bad;
  }
  const std::vector<std::string_view> twice = {"+5", "+6", "J"};
  EXPECT_EQ(platform::parse_script(twice).error, "+6");
}

class HeadlessTest : public ConsoleTest {};

TEST_F(HeadlessTest, TimedKeysArriveAtTheirVirtualTime) {
  start({"+100", "a", "+50", "b"});
  device().wait_until(120 * console::kMillisecond);
  EXPECT_EQ(console::read_key(), "a");
  EXPECT_EQ(console::key_waiting(), 0);
  device().wait_until(148 * console::kMillisecond);
  EXPECT_EQ(console::key_waiting(), 0);  // an empty poll lets a millisecond pass
  device().wait_until(150 * console::kMillisecond);
  EXPECT_EQ(console::read_key(), "b");
}

TEST_F(HeadlessTest, UntimedKeysArriveWhenTheGamePollsAnEmptyKeyboard) {
  start({"a", "b"});
  EXPECT_EQ(console::read_key(), "a");
  EXPECT_EQ(device().now(), 0);
  EXPECT_EQ(console::key_waiting(), -1);
  EXPECT_EQ(console::read_key(), "b");
}

TEST(Recording, TonesAsCsv) {
  const std::vector<console::ToneEvent> tones = {{1, {1988, 32}}, {33, {11931, 8}}};
  EXPECT_EQ(platform::tone_csv(tones), "start_tick,divisor,hz,length_ticks\n1,1988,600.19,32\n33,11931,100.01,8\n");
}

TEST_F(HeadlessTest, ScreenTextShowsGraphicsCellsAsShadeOrBlank) {
  console::set_screen_mode(9);
  console::move_cursor(1, 1);
  console::print_text("Hi");
  console::fill_box(16, 0, 23, 13, 4);  // cell (1, 3)
  console::fill_box(24, 0, 31, 13, 0);  // cell (1, 4): drawn, but black
  auto text = platform::screen_text(picture());
  EXPECT_EQ(text.substr(0, 5), "Hi\u2592");
  EXPECT_EQ(text[5], ' ');
}

}  // namespace
