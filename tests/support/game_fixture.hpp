#pragma once
// Runs the whole game on a headless device with a key script and keeps what
// a player would have seen and heard.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/errors.hpp"
#include "console/screen.hpp"
#include "game/flow.hpp"
#include "platform/headless/headless_device.hpp"
#include "support/console_fixture.hpp"

namespace testing_support {

enum class Outcome { waiting, ended, timeout };

inline std::ostream& operator<<(std::ostream& out, Outcome o) {
  return out << (o == Outcome::waiting ? "waiting" : o == Outcome::ended ? "ended" : "timeout");
}

// Divisors of the game's tones.
inline constexpr unsigned kStickTone = 11931;  // 100 Hz (also the fanfare's first)
inline constexpr unsigned kStickToneLength = 8;
inline constexpr unsigned kOwnGameTone = 2651;   // 450 Hz
inline constexpr unsigned kPromptTone = 1988;    // 600 Hz
inline constexpr unsigned kComputerTone = 1325;  // 900 Hz

class GameTest : public ::testing::Test {
 protected:
  // Plays `words` from the program's start; the run ends at the first empty
  // poll after the script, at the program's end, or after `limit_ms`.
  Outcome play(std::vector<std::string_view> words, const game::GameState& start = {}, long long limit_ms = 600000) {
    game::state = start;
    device_ = std::make_unique<platform::HeadlessDevice>(script_of(std::move(words)), limit_ms * console::kMillisecond);
    device_->attach(0);
    shots_.clear();
    device_->set_shot_handler([this](const std::string& name) {
      auto& held = shots_[name];
      held = std::make_unique<console::ScreenPicture>();
      console::copy_screen(*held);
    });
    try {
      game::run_game();
    } catch (const console::ProgramEnded&) {
      return Outcome::ended;
    } catch (const platform::HeadlessDevice::ScriptDone&) {
      return Outcome::waiting;
    } catch (const platform::HeadlessDevice::TimeLimitReached&) {
      return Outcome::timeout;
    }
    return Outcome::timeout;  // run_game never returns
  }

  static const console::ScreenPicture& screen() {
    static auto held = std::make_unique<console::ScreenPicture>();
    console::copy_screen(*held);
    return *held;
  }

  static std::string cells(int row, int column, int length) { return cells_of(screen(), row, column, length); }

  // Lets the tones still queued at the end of a run start, so that the log holds them.
  void settle_tones() { device_->wait_until(device_->now() + 5 * console::kNanosPerSecond); }

  // The divisors of all tones so far, in order.
  std::vector<unsigned> tone_divisors() const {
    std::vector<unsigned> out;
    for (const auto& t : device_->tones()) out.push_back(t.tone.divisor);
    return out;
  }

  // Tones of this divisor and, when given, this length in fine ticks.
  std::size_t count_tones(unsigned divisor, unsigned length = 0) const {
    std::size_t n = 0;
    for (const auto& t : device_->tones()) n += t.tone.divisor == divisor && (length == 0 || t.tone.length == length);
    return n;
  }

  platform::HeadlessDevice& device() { return *device_; }

  // The picture a "shot:NAME" event took.
  const console::ScreenPicture& shot(const std::string& name) {
    EXPECT_TRUE(shots_.count(name) == 1) << name;
    return *shots_[name];
  }

 private:
  std::map<std::string, std::unique_ptr<console::ScreenPicture>> shots_;
  std::unique_ptr<platform::HeadlessDevice> device_;
};

// Two people, 3 aus 23: player 2 makes the last move of these eight.
inline const std::vector<std::string_view> kPlayer2WinsMoves = {"3", "3", "3", "3", "3", "3", "3", "1"};
// ... and player 1 the last of these nine.
inline const std::vector<std::string_view> kPlayer1WinsMoves = {"3", "3", "3", "3", "3", "3", "2", "1", "1"};

inline std::vector<std::string_view> joined(std::initializer_list<std::vector<std::string_view>> parts) {
  std::vector<std::string_view> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

}  // namespace testing_support
