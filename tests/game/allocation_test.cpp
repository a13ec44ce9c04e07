// Nothing may be allocated on the heap once the round loop runs: this binary
// counts every allocation between two marks in a script of several rounds.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "support/game_fixture.hpp"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

using namespace testing_support;

// Plays several rounds, counting allocations from the first to the last shot.
void play_rounds(platform::FrameRecorder* recorder) {
  game::state = game::GameState{};
  g_allocations = 0;
  auto script = platform::parse_script(std::vector<std::string_view>{
      "J",     "shot:start", "N", "Enter", "I",  "1", "1", "1", "1", "1", "1", "N", "Space", "Space",
      "Enter", "D",          "1", "2",     "3",  "4", "5", "1", "2", "3", "E", "4", "2",     "0",
      "2",     "5",          "I", "3",     "Up", "2", "4", "1", "1", "1", "1", "1", "N",     "shot:stop"});
  ASSERT_EQ(script.error, "");
  platform::HeadlessDevice device(std::move(script.events));
  device.set_frame_recorder(recorder);
  device.attach(0);
  int rounds_seen = 0;
  device.set_shot_handler([&](const std::string& name) {
    g_counting = name == "start";
    if (name == "stop") rounds_seen = static_cast<int>(game::state.score_p1 + game::state.score_p2);
  });
  try {
    game::run_game();
  } catch (const platform::HeadlessDevice::ScriptDone&) {
  }
  g_counting = false;
  EXPECT_GE(rounds_seen, 3);
  EXPECT_EQ(g_allocations.load(), 0);
}

TEST(Allocations, NoneWhileRoundsArePlayed) {
  play_rounds(nullptr);
}

TEST(Allocations, NoneWhileRoundsAreRecordedForAnAnimation) {
  platform::FrameRecorder recorder;
  play_rounds(&recorder);
  EXPECT_GT(recorder.captures().size(), 100U);
}

}  // namespace
