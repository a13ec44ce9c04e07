// The runs that key the encoders' cache: they give back exactly the pixels
// (and the marks of a blend) of the rectangle, so that two frames share an
// encoding only when their pictures are equal.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless/animation_frames.hpp"
#include "platform/headless/frame_runs.hpp"

namespace {

using platform::Indices;
using platform::Rect;

// Undoes the run coding: each run becomes count copies of its value, so the result can be compared
// pixel by pixel however the runs were split.
std::vector<std::uint8_t> expand(const std::string& runs) {
  std::vector<std::uint8_t> values;
  platform::for_each_run(runs, [&](std::uint8_t value, std::size_t count) { values.insert(values.end(), count, value); });
  return values;
}

// What the runs should give: the drawn rows, marked where `before` is equal.
std::vector<std::uint8_t> drawn(const platform::Geometry& geometry, const Indices& picture, const Indices* before,
                                const Rect& rect) {
  // The rectangle is in drawn coordinates, after scaling, so a row holds rect.width values and
  // Geometry does the step back to source pixels.
  std::vector<std::uint8_t> values, row(static_cast<std::size_t>(rect.width)), under(row.size());
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    geometry.row(picture, y, rect.x, rect.width, row.data());
    if (before != nullptr) geometry.row(*before, y, rect.x, rect.width, under.data());
    for (std::size_t x = 0; x < row.size(); ++x) {
      // A pixel equal to the one before gets the mark instead of its colour, so a blend's key also
      // depends on the earlier picture.
      values.push_back(before != nullptr && row[x] == under[x] ? platform::kUnchanged : row[x]);
    }
  }
  return values;
}

struct RunsCase {
  const char* name;
  std::function<std::uint8_t(int x, int y)> colour;
  Rect rect;
  int scale;
};

TEST(FrameRuns, GiveBackThePixelsAndDifferWhenOnePixelDoes) {
  // clang-format off
  const std::vector<RunsCase> cases = {
      {"one colour, a run over many rows longer than one length byte says", [](int, int) { return 3; },
       {0, 0, 640, 350}, 1},
      {"every pixel unlike the next", [](int x, int y) { return (x + y) % 16; }, {5, 7, 37, 9}, 1},
      {"runs ending just before and after whole words", [](int x, int) { return (x / 7 + x / 9) % 2 ? 15 : 1; },
       {3, 0, 200, 4}, 1},
      {"a rectangle narrower than a word", [](int x, int y) { return x == 12 && y == 3 ? 9 : 0; }, {10, 1, 5, 6}, 1},
      {"scaled: each pixel drawn three times", [](int x, int y) { return (x / 5 + y) % 3; }, {9, 12, 61, 7}, 3},
  };
  // clang-format on
  for (const RunsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::Geometry geometry(platform::AnimationOptions{c.scale, false});
    auto picture = std::make_unique<Indices>();
    for (int y = 0; y < 350; ++y) {
      for (int x = 0; x < 640; ++x) (*picture)[static_cast<std::size_t>(y * 640 + x)] = c.colour(x, y);
    }
    // Before: the same but for every fifth pixel.
    auto before = std::make_unique<Indices>(*picture);
    // Adding 1 modulo 16 always changes the colour and keeps it within 0 to 15; 15 becomes 0.
    for (std::size_t i = 0; i < before->size(); i += 5) (*before)[i] = static_cast<std::uint8_t>(((*before)[i] + 1) % 16);
    platform::FrameRuns runs;
    // The null pass checks a frame drawn whole, the other one a frame blended over the earlier
    // picture. The same FrameRuns object serves every call, so anything left over from one call
    // would show in the next.
    for (const Indices* under : {static_cast<const Indices*>(nullptr), static_cast<const Indices*>(before.get())}) {
      std::string key = "k";
      runs.append(key, geometry, *picture, under, c.rect);
      ASSERT_EQ(key[0], 'k') << "appended to what was there";
      EXPECT_EQ(expand(key.substr(1)), drawn(geometry, *picture, under, c.rect)) << (under ? "blended" : "whole");
      std::string again;
      runs.append(again, geometry, *picture, under, c.rect);
      EXPECT_EQ(again, key.substr(1)) << "equal pixels, equal runs";
      // One pixel of the source row drawn last, then one of the row after it.
      const int x = c.rect.x / c.scale, last_row = (c.rect.y + c.rect.height - 1) / c.scale;
      auto changed = std::make_unique<Indices>(*picture);
      auto& inside = (*changed)[static_cast<std::size_t>(last_row * 640 + x)];
      // In a blend this changes the runs either way: a pixel that was marked unchanged now shows
      // its colour, and one that differed by this very step becomes marked.
      inside = static_cast<std::uint8_t>((inside + 1) % 16);
      std::string other;
      runs.append(other, geometry, *changed, under, c.rect);
      EXPECT_NE(other, again) << "a pixel inside differs";
      auto outside = std::make_unique<Indices>(*picture);
      // A rectangle reaching source row 349 has no row below it. The copy then stays unchanged and
      // the check only repeats that equal pictures give equal runs.
      if (last_row + 1 < 350) {
        auto& below = (*outside)[static_cast<std::size_t>((last_row + 1) * 640 + x)];
        below = static_cast<std::uint8_t>((below + 1) % 16);
      }
      other.clear();
      runs.append(other, geometry, *outside, under, c.rect);
      EXPECT_EQ(other, again) << "a pixel outside does not count";
    }
  }
}

}  // namespace
