// The headless device's scripts and recordings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "console/input.hpp"
#include "console/program.hpp"
#include "console/clock.hpp"
#include "platform/headless/recording.hpp"
#include "platform/headless/streamed_file.hpp"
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

std::vector<console::Nanos> g_trap_times;
void note_trap_and_linger() {
  console::Device& d = console::device();
  g_trap_times.push_back(d.now());
  d.wait_until(d.now() + 30 * console::kMillisecond);  // longer than the step clock catches up
}

// Idle steps that pass in one wait serve a timed key's trap at the very step
// boundary, and end at the very time, that single steps do.
TEST_F(HeadlessTest, IdleStepsInOneWaitServeTrapsWhereSingleStepsDo) {
  struct Case {
    std::vector<std::string_view> script;
    console::Nanos first_wait;  // puts the step clock off the millisecond grid
    int steps;
  };
  const Case cases[] = {
      {{"+100", "F1"}, 0, 1000},
      {{"+100", "F1"}, 300'000, 1000},
      {{"+100", "F1", "+1", "F1", "+40", "F1"}, 0, 1000},
      {{"+100", "F1"}, 0, 200},  // the key comes after the last step
      {{"+100", "F1"}, 0, 199},
      {{"F1"}, 0, 50},  // an untimed key waits for a keyboard poll
      {{}, 700'000, 3},
  };
  for (const Case& c : cases) {
    std::vector<console::Nanos> trap_times[2];
    console::Nanos end[2];
    for (const bool together : {false, true}) {
      start(c.script);
      console::set_key_trap(1, note_trap_and_linger);
      console::enable_key_trap(1);
      g_trap_times.clear();
      device().wait_until(c.first_wait);
      if (together) {
        console::idle_steps(c.steps);
      } else {
        for (int i = 0; i < c.steps; ++i) {
          console::check_key_trap();
          console::idle_step();
        }
      }
      trap_times[together] = g_trap_times;
      end[together] = device().now();
    }
    EXPECT_EQ(trap_times[1], trap_times[0]) << c.script.size() << " " << c.first_wait << " " << c.steps;
    EXPECT_EQ(end[1], end[0]) << c.script.size() << " " << c.first_wait << " " << c.steps;
  }
}

TEST(Recording, TonesAsCsv) {
  const std::vector<console::ToneEvent> tones = {{1, {1988, 32}}, {33, {11931, 8}}};
  EXPECT_EQ(platform::tone_csv(tones), "start_tick,divisor,hz,length_ticks\n1,1988,600.19,32\n33,11931,100.01,8\n");
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder of the test's own, removed after it: runs of the suite side by side share the temporary folder.
struct OwnFolder {
  OwnFolder() : path(testing::TempDir() + "recording-XXXXXX") {
    if (mkdtemp(path.data()) != nullptr) path += "/";
  }
  ~OwnFolder() { std::filesystem::remove_all(path); }
  OwnFolder(const OwnFolder&) = delete;
  OwnFolder& operator=(const OwnFolder&) = delete;
  std::string path;
};

// Tones handed over as they start give the WAV file of the whole log, byte
// for byte: back to back or with gaps, in batches of any size, the last one
// past the file's end (the session ends within a millisecond of it).
TEST(Recording, AWavWrittenAsTonesComeIsTheWavOfTheWholeLog) {
  std::vector<console::ToneEvent> tones;
  for (std::int64_t tick = 10, i = 0; i < 400; ++i) {
    const auto length = static_cast<std::uint32_t>(1 + (i * 37) % 90);
    tones.push_back({tick, {static_cast<std::uint16_t>(200 + (i * 53) % 3000), length}});
    tick += length + (i % 3 == 0 ? 0 : (i * 11) % 40);
  }
  // The file ends at the session's last whole millisecond, and a tone may
  // start after it: one whose fine tick begins well into the millisecond.
  std::int64_t last = tones.back().start_tick + 100;
  while (console::nanos_at_fine_tick(last) % console::kMillisecond < console::kMillisecond / 2) ++last;
  tones.push_back({last, {1988, 32}});
  const console::Nanos end = console::nanos_at_fine_tick(last) / console::kMillisecond * console::kMillisecond;
  const OwnFolder folder;
  const std::string& dir = folder.path;
  ASSERT_EQ(platform::write_wav(dir + "whole.wav", tones, end), "");
  platform::WavWriter streamed(dir + "streamed.wav");
  const std::span<const console::ToneEvent> log(tones);
  for (std::size_t i = 0; i + 1 < log.size(); i += 1 + i % 4) {
    streamed.add(log.subspan(i, std::min<std::size_t>(1 + i % 4, log.size() - 1 - i)));
  }
  streamed.add(log.last(1));
  ASSERT_EQ(streamed.finish(end), "");
  const std::string whole = file_text(dir + "whole.wav");
  EXPECT_EQ(whole.size(), 44 + 2 * static_cast<std::size_t>(end / 1000 * 48000 / 1'000'000));
  EXPECT_TRUE(whole == file_text(dir + "streamed.wav"));
}

TEST(Recording, AStreamedFileTellsWhyItCouldNotBeWritten) {
  platform::StreamedFile missing("/nonexistent/a.wav");
  missing.write("RIFF");
  EXPECT_EQ(missing.close(), "No such file or directory");
  platform::StreamedFile full("/dev/full");
  full.write(std::string(1 << 16, 'x'));
  EXPECT_EQ(full.close(), "No space left on device");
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
