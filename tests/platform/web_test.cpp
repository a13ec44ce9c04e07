// The web device's plain C++ parts: browser key events as PC keys, tones
// rendered in chunks that add up to the same square wave as one long render,
// and the screen's text as a screen reader gets it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys.hpp"
#include "platform/headless/recording.hpp"
#include "platform/web/screen_text.hpp"
#include "platform/web/tone_chunks.hpp"
#include "platform/web/web_keys.hpp"

#include "support/key_text.hpp"

namespace {

using console::KeyPress;
using namespace platform::web_modifier;

using testing_support::ext;
using testing_support::text_of;

struct WebKeyCase {
  const char* key;
  const char* code;
  unsigned modifiers;
  std::string text;
};

TEST(WebKeys, KeyboardEventsMapToPcCodes) {
  const WebKeyCase cases[] = {
      {"j", "KeyJ", 0, "j"},
      {"J", "KeyJ", kShift, "J"},
      // AZERTY: the digit row types symbols, Shift the digits.
      {"&", "Digit1", 0, "&"},
      {"é", "Digit2", 0, "\x82"},
      {"2", "Digit2", kShift, "2"},
      {"à", "Digit0", 0, "\x85"},
      {"ö", "Semicolon", 0, "\x94"},
      {"Ö", "Semicolon", kShift, "\x99"},
      {"ß", "Minus", 0, "\xE1"},
      {"€", "KeyE", kAltGraph, "none"},  // not in code page 437
      {"@", "KeyQ", kCtrl | kAlt, "@"},  // AltGr as Windows browsers report it
      {" ", "Space", 0, " "},
      {"Enter", "Enter", 0, "\r"},
      {"Escape", "Escape", 0, "\x1b"},
      {"F1", "F1", 0, ext(59)},
      {"F1", "F1", kShift, ext(84)},
      {"F12", "F12", 0, ext(134)},
      {"ArrowUp", "ArrowUp", 0, ext(72)},
      {"Delete", "Delete", 0, ext(83)},
      {"d", "KeyD", kAlt, ext(32)},
      {"a", "KeyA", kCtrl, "\x01"},
      {"ф", "KeyA", kCtrl, "\x01"},  // a Cyrillic layout: the key's place names the letter
      {"c", "KeyC", kMeta, "none"},
      {"Dead", "BracketLeft", 0, "none"},
      {"Shift", "ShiftLeft", kShift, "none"},
      {"Unidentified", "", 0, "none"},
      {"", "", 0, "none"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_of(platform::pc_key_from_web(c.key, c.code, c.modifiers)), c.text) << c.key << " " << c.code;
  }
}

TEST(WebKeys, TheKeypadGoesByItsPlaceNotByWhatTheLampSays) {
  // With the desktop's Num Lock off the browser reports Home for keypad 7.
  const auto seven = platform::pc_key_from_web("Home", "Numpad7", 0);
  ASSERT_TRUE(seven);
  EXPECT_TRUE(seven->keypad);
  EXPECT_EQ(seven->character, '7');
  EXPECT_EQ(seven->scan, 71);
  EXPECT_EQ(text_of(platform::pc_key_from_web("Enter", "NumpadEnter", 0)), "\r");
  EXPECT_EQ(text_of(platform::pc_key_from_web("+", "NumpadAdd", 0)), "+");
}

// Tones as a game plays them: back to back, after gaps, ending inside a sample.
const std::vector<console::ToneEvent> kTones = {
    {1, {1988, 32}}, {33, {11931, 8}}, {41, {11931, 8}}, {200, {1325, 32}}, {232, {1988, 3}}, {5000, {36, 1}},
};

std::vector<std::int16_t> one_long_render(int rate, std::int64_t samples) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(samples));
  platform::ToneLogTimeline timeline(kTones);
  console::SquareWave wave(rate);
  wave.render(timeline, out);
  return out;
}

TEST(ToneChunks, ChunksAddUpToOneLongRenderToTheSample) {
  for (const int rate : {44100, 48000}) {
    const std::int64_t total = rate * 12;  // past the last tone
    std::vector<std::int32_t> mixed(static_cast<std::size_t>(total));
    std::int64_t last_end = 0;
    platform::ToneChunks chunks(rate, [&](std::span<const std::int16_t> samples, std::int64_t first) {
      ASSERT_GE(first, last_end) << "chunks never overlap";
      last_end = first + static_cast<std::int64_t>(samples.size());
      for (std::size_t i = 0; i < samples.size(); ++i) mixed[static_cast<std::size_t>(first) + i] += samples[i];
    });
    for (const auto& tone : kTones) {
      chunks.tone_started(tone);
      chunks.render_until(chunks.sample_at(tone.start_tick + 4));  // the clock lags the player a little
    }
    chunks.render_until(total);
    EXPECT_FALSE(chunks.has_backlog());
    chunks.player_silent();
    chunks.render_until(total);
    const auto expected = one_long_render(rate, total);
    for (std::int64_t i = 0; i < total; ++i) {
      ASSERT_EQ(mixed[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)]) << "sample " << i << " at " << rate;
    }
  }
}

TEST(ToneChunks, SilenceIsNotSentAndRenderingStaysBehindTheLimit) {
  std::int64_t sent = 0;
  platform::ToneChunks chunks(48000, [&](std::span<const std::int16_t> samples, std::int64_t) {
    sent += static_cast<std::int64_t>(samples.size());
  });
  chunks.tone_started({1'000'000, {1988, 32}});  // about half an hour in
  chunks.render_until(chunks.sample_at(1'000'010));
  EXPECT_LE(sent, chunks.sample_at(1'000'010) - chunks.sample_at(1'000'000) + 1);
  EXPECT_TRUE(chunks.has_backlog());
  chunks.player_silent();
  chunks.render_until(chunks.sample_at(2'000'000));
  EXPECT_NEAR(static_cast<double>(sent), 32 * 2048 * 48000.0 / 1193182, 2);
}

void put(console::ScreenPicture& screen, int row, int column, std::string_view cp437, bool graphics = false) {
  for (const char c : cp437) {
    auto& cell = screen.cells[static_cast<std::size_t>((row - 1) * console::kColumns + (column++ - 1))];
    cell.character = static_cast<std::uint8_t>(c);
    cell.graphics = graphics;
  }
}

TEST(ScreenText, RowsAreReadWithoutWhatOnlyDraws) {
  auto screen = std::make_unique<console::ScreenPicture>();
  put(*screen, 1, 12, "Spiel gegen Computer  (J/N)");
  put(*screen, 2, 1, "\xC9\xCD\xCD\xBB \xB1\xB1 \xFE \xFE");  // a frame, shades, sticks' heads
  put(*screen, 3, 1, "\xBAH\x94lzer\xBA");                       // text inside a frame, an umlaut
  put(*screen, 4, 1, "drawn over", true);
  put(*screen, 5, 1, "\x01\x02 <F1> - Quit");
  auto out = std::make_unique<std::array<char, platform::kScreenTextBytes>>();
  const std::string text = platform::screen_text(*screen, *out);
  EXPECT_EQ(text, "           Spiel gegen Computer  (J/N)\n\n Hölzer\n\n   <F1> - Quit\n" + std::string(20, '\n'));
}

TEST(ScreenText, AScreenFullOfTheLongestCharactersFits) {
  auto screen = std::make_unique<console::ScreenPicture>();
  for (auto& cell : screen->cells) cell.character = 0x9E;  // ₧, three bytes in UTF-8
  auto out = std::make_unique<std::array<char, platform::kScreenTextBytes>>();
  const std::string text = platform::screen_text(*screen, *out);
  std::string row;
  for (int i = 0; i < console::kColumns; ++i) row += "\u20A7";
  std::string expected;
  for (int i = 0; i < console::kRows; ++i) expected += row + "\n";
  EXPECT_EQ(text, expected);
  EXPECT_EQ(text.size() + 1, platform::kScreenTextBytes);
}

}  // namespace
