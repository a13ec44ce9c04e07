// Nothing may be allocated on the heap once the round loop runs: this binary
// counts every allocation between two marks in a script of several rounds.
#include <gtest/gtest.h>

#include "app/spoken_game.hpp"
#include "support/allocation_counter.hpp"
#include "support/game_fixture.hpp"
#include "support/rounds_script.hpp"

namespace {

using namespace testing_support;

// Plays several rounds, counting allocations from the first to the last shot.
void play_rounds(platform::FrameRecorder* recorder) {
  game::state = game::GameState{};
  reset_allocations();
  auto script = platform::parse_script(kSeveralRounds);
  ASSERT_EQ(script.error, "");
  platform::HeadlessDevice device(std::move(script.events));
  device.set_frame_recorder(recorder);
  device.attach(0);
  int rounds_seen = 0;
  device.set_shot_handler([&](const std::string& name) {
    count_allocations(name == "start");
    if (name == "stop") rounds_seen = static_cast<int>(game::state.score_p1 + game::state.score_p2);
  });
  try {
    game::run_game();
  } catch (const platform::HeadlessDevice::ScriptDone&) {
  }
  count_allocations(false);
  EXPECT_GE(rounds_seen, 3);
  EXPECT_EQ(allocations_counted(), 0);
}

TEST(Allocations, NoneWhileRoundsArePlayed) {
  play_rounds(nullptr);
}

TEST(Allocations, NoneWhileRoundsAreRecordedForAnAnimation) {
  platform::FrameRecorder recorder;
  play_rounds(&recorder);
  EXPECT_GT(recorder.captures().size(), 100U);
}

// Counts the sentences and keeps their bytes' sum, without heap of its own.
class CountingSink final : public platform::SpeechSink {
 public:
  void say(std::string_view sentence, bool) override {
    ++sentences;
    bytes += sentence.size();
  }
  int sentences = 0;
  std::size_t bytes = 0;
};

TEST(Allocations, NoneWhileRoundsAreTold) {
  CountingSink sink;
  app::tell_game_to(&sink);
  play_rounds(nullptr);
  app::tell_game_to(nullptr);
  EXPECT_GT(sink.sentences, 40);
}

}  // namespace
