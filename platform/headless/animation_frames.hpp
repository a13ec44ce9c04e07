#pragma once
// What an animation shows, whatever its format: which picture stands from
// when to when, in the format's own unit of time, and how big it is drawn.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "platform/headless/frame_recorder.hpp"

namespace platform {

struct AnimationOptions {
  int scale = 1;        // each pixel scale x scale
  bool aspect = false;  // 350 rows drawn as 480, as the 4:3 monitor shows them
  long long from_ms = 0;
  long long to_ms = -1;  // the end of the session when negative or past it
};

// One frame: the picture after capture `last_capture`, shown from `start` to
// `end` (units of the format from the start of the animation), and the
// rectangle in which it differs from the frame before (all of it for the first).
struct AnimationFrame {
  std::size_t last_capture = 0;
  long long start = 0, end = 0;
  Rect rect;
};

// A format's unit of time, and the shortest frame it shows as given.
struct FrameUnit {
  int ms;
  int shortest;  // units
};
// Milliseconds, each as given.
inline constexpr FrameUnit kMilliseconds{1, 1};
// Hundredths, at least two a frame: browsers show a frame of one hundredth
// or none for a tenth of a second, so a fast part would play slowly.
inline constexpr FrameUnit kGifHundredths{10, 2};

// The frames' times, in `unit`s, from the captures' times. Each capture's
// start is rounded to the unit on its own, so that the rounding carries and
// the whole lasts (to - from) rounded. A picture that would stand shorter
// than the shortest frame gives its place to the next one, except that the
// pictures standing at `from` and at `to` (with `to_is_end` the last of all)
// are always the first and the last frame, the shortest frame at least.
struct TimedCapture {
  std::size_t capture = 0;
  long long start = 0, end = 0;
  bool operator==(const TimedCapture&) const = default;
};
std::vector<TimedCapture> frame_times(std::span<const long long> capture_ms, long long from_ms, long long to_ms,
                                      bool to_is_end, FrameUnit unit);

// The frames of `recorder`'s run, which lasted `end_ms`, cut and timed as
// `options` and `unit` say; consecutive frames always differ. Empty, with
// the reason in `error`, when the cut lies outside the run.
std::vector<AnimationFrame> plan_animation(const FrameRecorder& recorder, long long end_ms,
                                           const AnimationOptions& options, FrameUnit unit, std::string& error);

// Rebuilds the pictures of the planned frames, one after the other.
class FrameWalker {
 public:
  explicit FrameWalker(const FrameRecorder& recorder);
  const Indices& picture_of(const AnimationFrame& frame);

 private:
  const FrameRecorder& recorder_;
  std::unique_ptr<Indices> canvas_;
  std::size_t applied_ = 0;
};

// The picture as drawn in the file: scaled by whole pixels, rows repeated for
// the aspect as evenly as whole rows allow.
class Geometry {
 public:
  explicit Geometry(const AnimationOptions& options);
  int width() const { return 640 * scale_; }
  int height() const { return rows_ * scale_; }
  // The rectangle of the file's picture drawn from `source`.
  Rect drawn(const Rect& source) const;
  // Colour indices of row `y` of the file's picture, columns x .. x + count - 1.
  void row(const Indices& picture, int y, int x, int count, std::uint8_t* out) const;

 private:
  int source_row(int y) const;
  int scale_;
  int rows_;
};

}  // namespace platform
