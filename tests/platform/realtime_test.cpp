// The real-time device's threads: keys from another thread, waits that a key
// ends, a tone player rendered by an audio thread, signals. Run under
// ThreadSanitizer by the tsan preset.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "console/errors.hpp"
#include "console/input.hpp"
#include "console/keys.hpp"
#include "console/program.hpp"
#include "console/screen.hpp"
#include "console/tone.hpp"
#include "platform/realtime/game_thread.hpp"
#include "platform/realtime/realtime_device.hpp"
#include "platform/realtime/signal_watcher.hpp"
#include "platform/realtime/speaker.hpp"

namespace {

using namespace std::chrono_literals;

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

class RealtimeTest : public ::testing::Test {
 protected:
  void SetUp() override { console::start_console(device_); }
  platform::RealtimeDevice device_;
};

TEST_F(RealtimeTest, KeysFromAnotherThreadArriveInOrder) {
  std::thread typist([] {
    for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h"}) {
      console::key_pressed(*console::key_from_name(name));
      std::this_thread::sleep_for(1ms);
    }
  });
  std::string got;
  const auto give_up = std::chrono::steady_clock::now() + 5s;
  while (got.size() < 8 && std::chrono::steady_clock::now() < give_up) {
    if (console::key_waiting() != 0) got += console::read_key();
  }
  typist.join();
  EXPECT_EQ(got, "abcdefgh");
}

TEST_F(RealtimeTest, AKeyPressEndsAWaitEarly) {
  std::thread typist([] {
    std::this_thread::sleep_for(20ms);
    console::key_pressed(*console::key_from_name("x"));
  });
  // Far off, so that only a wait the key did not end reaches it, however late the typist runs.
  const console::Nanos deadline = device_.now() + 600 * console::kNanosPerSecond;
  device_.wait_until(deadline);
  typist.join();
  EXPECT_LT(device_.now(), deadline);
  EXPECT_NE(console::key_waiting(), 0);
}

// An empty poll asks for a millisecond but sleeps until something can change
// its answer: no periodic wake-ups while a prompt waits. The typist's pause
// begins only once the poll's start is taken, so the sleep is at least that
// long on any machine, however late the thread starts.
TEST_F(RealtimeTest, AnEmptyPollSleepsUntilAKeyOrAnEndRequest) {
  for (const bool end_request : {false, true}) {
    std::latch poll_starts(1);
    std::thread typist([end_request, &poll_starts] {
      poll_starts.wait();
      std::this_thread::sleep_for(150ms);
      if (end_request) {
        console::request_end();
      } else {
        console::key_pressed(*console::key_from_name("x"));
      }
    });
    const console::Nanos before = device_.now();
    poll_starts.count_down();
    device_.keyboard_idle(before + console::kMillisecond);
    const console::Nanos slept = device_.now() - before;
    typist.join();
    EXPECT_GE(slept, 150 * console::kMillisecond) << end_request;
  }
}

// With the callback held still in silence, each tone after a pause still
// plays: none waits for a callback that nothing lets run.
TEST_F(RealtimeTest, TheSpeakerRunsAgainForEachToneAfterSilence) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  platform::Speaker speaker;
  ASSERT_TRUE(speaker.open()) << speaker.error();
  device_.set_tones_follow_audio(true, &speaker);
  for (int round = 0; round < 20; ++round) {
    console::play_tone(900, 0.5F);
    const auto give_up = std::chrono::steady_clock::now() + 3s;
    while (!console::tone_player().idle() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(console::tone_player().idle()) << "round " << round;
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + round % 4 * 7));  // the callback is held meanwhile
  }
  device_.set_tones_follow_audio(false);
}

TEST_F(RealtimeTest, IdleStepsKeepTheirPaceInRealTime) {
  const console::Nanos before = device_.now();
  for (int i = 0; i < 400; ++i) console::idle_step();  // 200 ms
  const console::Nanos took = device_.now() - before;
  EXPECT_GE(took, 195 * console::kMillisecond);
  EXPECT_LT(took, 1000 * console::kMillisecond);
}

TEST_F(RealtimeTest, AnAudioThreadPlaysEveryQueuedTone) {
  device_.set_tones_follow_audio(true);
  std::atomic<bool> playing{true};
  std::thread audio([&] {
    console::SquareWave wave(48000);
    std::vector<std::int16_t> buffer(256);
    while (playing) {
      console::tone_player().render(wave, buffer);
      std::this_thread::sleep_for(8ms);  // behind real time, as a buffered audio device is
    }
  });
  const auto wall_start = std::chrono::steady_clock::now();
  const double cpu_start = thread_cpu_seconds();
  for (int i = 0; i < 40; ++i) console::play_tone(100, 0.25F);  // more than the queue holds
  EXPECT_THROW(console::end_program(), console::ProgramEnded);  // waits until all have sounded
  EXPECT_TRUE(console::tone_player().idle());
  // Waiting for room in the queue sleeps until the audio thread starts a tone; it never spins.
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  EXPECT_LT(thread_cpu_seconds() - cpu_start, 0.05 * wall);
  playing = false;
  audio.join();
}

void loop_until_trap() {
  for (;;) {
    console::check_key_trap();
    console::idle_step();
  }
}

TEST_F(RealtimeTest, SigtermEndsTheGameThreadTheOrderlyWay) {
  const platform::SignalWatcher watcher;
  std::atomic<bool> finished{false};
  console::write_keyboard_flags(console::kNumLockBit);
  platform::GameThread game(loop_until_trap, [&] { finished = true; });
  std::this_thread::sleep_for(20ms);
  kill(getpid(), SIGTERM);
  const auto give_up = std::chrono::steady_clock::now() + 5s;
  while (!finished && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
  game.join();
  EXPECT_TRUE(finished);
  EXPECT_EQ(game.exit_status(), 0);
  EXPECT_EQ(console::read_keyboard_flags() & console::kNumLockBit, 0);
}

void bad_call() {
  console::move_cursor(26, 1);
}

TEST_F(RealtimeTest, AProgrammingErrorOnTheGameThreadIsReportedWithStatus70) {
  platform::GameThread game(bad_call, [] {});
  game.join();
  EXPECT_EQ(game.exit_status(), 70);
  EXPECT_NE(game.error().find("move_cursor"), std::string::npos);
  EXPECT_NE(game.error().find("26"), std::string::npos);
}

}  // namespace
