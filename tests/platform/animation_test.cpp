// The animations' frames: their times in each format's unit, and what the
// recorder keeps of the pictures as they change.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.hpp"
#include "platform/headless/animation_frames.hpp"
#include "platform/headless/frame_recorder.hpp"
#include "support/console_fixture.hpp"

namespace {

using platform::TimedCapture;

struct TimingCase {
  const char* name;
  std::vector<long long> captures;  // ms
  long long from, to;
  bool to_is_end;
  platform::FrameUnit unit;
  std::vector<TimedCapture> frames;
};

std::string describe(const std::vector<TimedCapture>& frames) {
  std::string text;
  for (const TimedCapture& f : frames) {
    text += "{" + std::to_string(f.capture) + " " + std::to_string(f.start) + ".." + std::to_string(f.end) + "} ";
  }
  return text;
}

TEST(FrameTimes, EachFormatsUnitWithTheRoundingCarried) {
  constexpr platform::FrameUnit kHundredths{10, 1};  // each hundredth as given
  constexpr platform::FrameUnit kMs = platform::kMilliseconds;
  constexpr platform::FrameUnit kGif = platform::kGifHundredths;
  // clang-format off
  const std::vector<TimingCase> cases = {
      // 14, 14, 13, 14 and 15 ms rounded each on its own would make 60 ms.
      {"hundredths carry their rounding", {0, 14, 28, 41, 55}, 0, 70, true, kHundredths,
       {{0, 0, 1}, {1, 1, 3}, {2, 3, 4}, {3, 4, 6}, {4, 6, 7}}},
      {"a picture shorter than half a hundredth is left out", {0, 100, 103, 200}, 0, 300, true, kHundredths,
       {{0, 0, 10}, {2, 10, 20}, {3, 20, 30}}},
      {"the last picture takes the last hundredth", {0, 93, 97}, 0, 97, true, kHundredths,
       {{0, 0, 9}, {2, 9, 10}}},
      {"the first picture takes the first hundredth", {0, 3, 50}, 0, 100, true, kHundredths,
       {{0, 0, 1}, {1, 1, 5}, {2, 5, 10}}},
      {"milliseconds: the last picture, standing less than one, takes the last", {0, 500}, 0, 500, true, kMs,
       {{0, 0, 499}, {1, 499, 500}}},
      {"a cut begins and ends with the pictures standing then", {0, 100, 200, 400, 500}, 150, 420, false, kMs,
       {{1, 150, 200}, {2, 200, 400}, {3, 400, 420}}},
      {"a cut ending where a picture appears ends with the one before", {0, 100, 200}, 0, 200, false, kMs,
       {{0, 0, 100}, {1, 100, 200}}},
      {"the shortest cut is one frame", {0, 100, 200}, 100, 103, false, kHundredths, {{1, 10, 11}}},
      // Steps of 14 ms: one hundredth, then two, and so on; a picture of one gives its place to the next.
      {"GIF frames last two hundredths at least", {0, 14, 28, 41, 55, 69}, 0, 83, true, kGif,
       {{0, 0, 2}, {2, 2, 4}, {3, 4, 6}, {5, 6, 8}}},
      {"a GIF's last picture takes the last two hundredths", {0, 100, 195}, 0, 200, true, kGif,
       {{0, 0, 10}, {1, 10, 18}, {2, 18, 20}}},
      {"pictures changing faster than a GIF shows: the one standing at each frame", {0, 9, 18, 27, 36, 45, 54}, 0, 60,
       true, kGif, {{0, 0, 2}, {3, 2, 4}, {6, 4, 6}}},
  };
  // clang-format on
  for (const TimingCase& c : cases) {
    const auto frames = platform::frame_times(c.captures, c.from, c.to, c.to_is_end, c.unit);
    EXPECT_EQ(frames, c.frames) << c.name << ": " << describe(frames);
    ASSERT_FALSE(frames.empty()) << c.name;
    for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_EQ(frames[i].start, frames[i - 1].end) << c.name;
    for (const TimedCapture& f : frames) EXPECT_GE(f.end - f.start, c.unit.shortest) << c.name;
  }
}

class FrameRecorderTest : public testing_support::ConsoleTest {
 protected:
  void SetUp() override {
    start();
    device().set_frame_recorder(&recorder_);
  }
  // The picture after the recorder's captures up to `index`.
  platform::Indices replayed(std::size_t index) const {
    platform::Indices canvas{};
    for (std::size_t i = 0; i <= index; ++i) recorder_.apply(i, canvas);
    return canvas;
  }
  platform::FrameRecorder recorder_;
};

TEST_F(FrameRecorderTest, KeepsTheLastPictureOfEachMillisecondAndOnlyWhatChanged) {
  console::print_text("A");
  device().wait_until(console::kMillisecond / 2);
  console::print_text("B");  // the same millisecond: "A" alone is never shown
  device().wait_until(5 * console::kMillisecond);
  device().wait_until(9 * console::kMillisecond);  // nothing changed meanwhile
  console::move_cursor(1, 1);
  console::print_text("A");  // "AB" again: no change to the picture
  console::move_cursor(3, 5);
  console::print_text("C");
  recorder_.finish(9 * console::kMillisecond);

  const auto captures = recorder_.captures();
  ASSERT_EQ(captures.size(), 2U);
  EXPECT_EQ(captures[0].ms, 0);
  EXPECT_EQ(captures[1].ms, 9);
  // Within the cell of "C": 8 x 14 pixels at column 5, row 3.
  const platform::Rect rect = captures[1].rect;
  EXPECT_GE(rect.x, 4 * 8);
  EXPECT_GE(rect.y, 2 * 14);
  EXPECT_LE(rect.x + rect.width, 5 * 8);
  EXPECT_LE(rect.y + rect.height, 3 * 14);
  platform::Indices now{};
  console::render_pixels(picture(), true, now);
  EXPECT_EQ(replayed(1), now);
}

TEST_F(FrameRecorderTest, BlinkingTextBlinksAndEndsShown) {
  console::set_text_colour(20);  // blinking red
  console::print_text("X");
  device().wait_until(600 * console::kMillisecond);
  recorder_.finish(600 * console::kMillisecond);
  // Shown from 0, hidden from 267, shown from 534.
  const auto captures = recorder_.captures();
  ASSERT_EQ(captures.size(), 3U);
  EXPECT_EQ(captures[1].ms, 267);
  EXPECT_EQ(captures[2].ms, 534);
  platform::Indices hidden{};
  console::render_pixels(picture(), false, hidden);
  EXPECT_EQ(replayed(1), hidden);
  device().wait_until(900 * console::kMillisecond);
  recorder_.finish(900 * console::kMillisecond);  // hidden then: the last picture is drawn shown, as the PNG
  ASSERT_EQ(recorder_.captures().size(), 5U);
  EXPECT_EQ(recorder_.captures()[3].ms, 801);
  EXPECT_EQ(recorder_.captures()[4].ms, 900);
  platform::Indices shown{};
  console::render_pixels(picture(), true, shown);
  EXPECT_EQ(replayed(4), shown);
}

TEST_F(FrameRecorderTest, LongBlinkingRepeatsTheTwoPhasesItStored) {
  constexpr console::Nanos kSecond = 1000 * console::kMillisecond;
  console::set_text_colour(20);
  console::print_text("X");
  device().wait_until(10 * kSecond);
  const std::size_t stored = recorder_.stored_bytes();
  device().wait_until(20 * kSecond);
  EXPECT_EQ(recorder_.stored_bytes(), stored) << "an hour of blinking would fill the memory";
  EXPECT_EQ(recorder_.captures().size(), std::size_t{20 * kSecond / platform::kBlinkHalfPeriod + 1});
  platform::Indices now{};
  console::render_pixels(picture(), platform::blink_on_at(20 * kSecond), now);
  EXPECT_EQ(replayed(recorder_.captures().size() - 1), now);
  // A change after it, while X is hidden, is the difference to what was shown then.
  const console::Nanos hidden = 20 * kSecond + 100 * console::kMillisecond;
  ASSERT_FALSE(platform::blink_on_at(hidden));
  device().wait_until(hidden);
  console::set_text_colour(2);
  console::move_cursor(2, 1);
  console::print_text("Y");
  device().wait_until(hidden + 10 * console::kMillisecond);
  console::render_pixels(picture(), false, now);
  EXPECT_EQ(replayed(recorder_.captures().size() - 1), now);
  EXPECT_GE(recorder_.captures().back().rect.y, 14) << "only the cell of Y, below the blinking X";
}

// What a stream hands to its file: each frame's time and the picture it shows.
class KeptFrames final : public platform::FrameSink {
 public:
  std::string put(const platform::AnimationFrame& frame, const platform::Indices& picture,
                  const platform::Indices&) override {
    times.push_back(platform::TimedCapture{frame.last_capture, frame.start, frame.end});
    pictures.push_back(std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(picture.data()), picture.size())));
    return {};
  }
  std::string finish() override { return {}; }
  std::vector<platform::TimedCapture> times;
  std::vector<std::size_t> pictures;  // hashes
};

// A long session streamed: the recorder lets the pictures go that were
// shown, and the frames are those of all the session's captures timed at once.
TEST_F(FrameRecorderTest, AStreamedSessionKeepsLittleAndGivesTheFramesOfTheWhole) {
  const platform::AnimationOptions options{1, false, 1000, 120'000};
  auto sink = std::make_unique<KeptFrames>();
  KeptFrames& kept = *sink;
  platform::AnimationStream stream(recorder_, options, platform::kGifHundredths, std::move(sink));
  std::vector<long long> times;
  std::size_t most_kept = 0;
  recorder_.set_capture_listener([&] {
    times.push_back(recorder_.captures().back().ms);
    stream.captured();
    recorder_.release_before(stream.first_needed());
    most_kept = std::max(most_kept, recorder_.captures().size());
  });
  console::set_screen_mode(9);
  console::Nanos t = 0;
  for (int i = 0; i < 20'000; ++i) {
    console::move_cursor(1 + i % 25, 1);
    console::set_text_colour(static_cast<float>(1 + i % 15));
    console::print_text(std::to_string(i));
    t += (1 + i % 13) * console::kMillisecond;  // some faster than a GIF frame, some slower
    device().wait_until(t);
  }
  const long long end_ms = device().now() / console::kMillisecond;
  recorder_.finish(device().now());
  ASSERT_EQ(stream.finish(end_ms), "");

  EXPECT_GT(times.size(), 10'000U);
  EXPECT_LE(most_kept, 8194U) << "the recorder kept the session";
  EXPECT_GT(recorder_.first_kept(), 0U);
  std::vector<TimedCapture> whole =
      platform::frame_times(times, options.from_ms, options.to_ms, false, platform::kGifHundredths);
  ASSERT_FALSE(whole.empty());
  // The stream's times count from the cut's start, and it joins equal pictures.
  for (TimedCapture& f : whole) {
    f.start -= 100;
    f.end -= 100;
  }
  EXPECT_EQ(kept.times.front().start, 0);
  EXPECT_EQ(kept.times.back().end, whole.back().end);
  EXPECT_LE(kept.times.size(), whole.size());
  EXPECT_GT(kept.times.size(), whole.size() * 9 / 10);
  for (std::size_t i = 1; i < kept.pictures.size(); ++i) {
    ASSERT_NE(kept.pictures[i], kept.pictures[i - 1]) << "frame " << i << " repeats the one before";
  }
}

TEST(AnimationGeometry, RowsRepeatedAsEvenlyAsWholeRowsAllow) {
  for (const int scale : {1, 2, 3, 4}) {
    const platform::Geometry geometry(platform::AnimationOptions{scale, true});
    EXPECT_EQ(geometry.width(), 640 * scale);
    EXPECT_EQ(geometry.height(), 480 * scale);
    // A change to source rows 10..11 covers whole drawn rows, and only those.
    const platform::Rect drawn = geometry.drawn(platform::Rect{3, 10, 2, 2});
    EXPECT_EQ(drawn.x, 3 * scale);
    EXPECT_EQ(drawn.width, 2 * scale);
    EXPECT_EQ(drawn.y, (10 * 480 * scale + 349) / 350);
    EXPECT_EQ(drawn.y + drawn.height, (12 * 480 * scale + 349) / 350);
  }
}

}  // namespace
