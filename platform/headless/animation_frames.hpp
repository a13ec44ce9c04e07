#pragma once
// What an animation shows, whatever its format: which picture stands from
// when to when, in the format's own unit of time, and how big it is drawn.
#include <cstddef>
#include <memory>
#include <optional>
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

// frame_times as the captures come: a frame is settled once no later capture
// can change it, which is a few frames behind the newest.
class FrameTimer {
 public:
  // `to_ms` negative: the end of the session.
  FrameTimer(long long from_ms, long long to_ms, FrameUnit unit);
  // The next capture, numbered from 0 in order, appeared at `ms`.
  void add(long long ms);
  // The session ended at `end_ms`; every frame is settled.
  void finish(long long end_ms);
  // The settled frames, in order, until they are dropped.
  std::span<const TimedCapture> settled() const;
  void drop_settled();
  // The oldest capture a frame still to come may show; none (the largest
  // number) once every frame is known.
  std::size_t first_needed() const;

 private:
  struct Pending {
    std::size_t capture;
    long long ms;
  };
  void process(std::size_t capture, long long ms, long long gone, bool is_last);
  void place_first(std::size_t capture);
  void process_pending();
  long long to_units() const;

  long long from_ms_, to_ms_;
  FrameUnit unit_;
  long long from_;  // in units
  long long end_ms_ = -1;  // once finished
  std::size_t next_capture_ = 0;
  bool first_placed_ = false;
  std::optional<Pending> standing_at_from_;  // the latest capture before the first is placed
  std::vector<Pending> pending_;             // captures after the first, not yet timed
  std::vector<TimedCapture> frames_;         // timed, the last few still open to change
  std::size_t frames_made_ = 0;              // of all, taken ones included
  std::size_t settled_ = 0;                  // of frames_, how many are settled
};

// One frame handed to an animation's writer: `picture` stands from
// frame.start to frame.end and differs from `before`, the frame before it,
// only in frame.rect.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Each returns why the file could not be written, or an empty string.
  virtual std::string put(const AnimationFrame& frame, const Indices& picture, const Indices& before) = 0;
  virtual std::string finish() = 0;
};

// Rebuilds the pictures of the planned frames, one after the other.
class FrameWalker {
 public:
  explicit FrameWalker(const FrameRecorder& recorder);
  const Indices& picture_of(std::size_t last_capture);
  // The next capture it will draw.
  std::size_t next_capture() const { return applied_; }
  // Where it drew since the last call: outside, the picture is as it was.
  Rect take_touched();

 private:
  const FrameRecorder& recorder_;
  std::unique_ptr<Indices> canvas_;
  std::size_t applied_ = 0;
  Rect touched_;
};

// A recorder's session as an animation, cut and timed as `options` and
// `unit` say, handed to `sink` frame by frame while the session runs;
// consecutive frames always differ. It holds the few pictures it needs and
// not the session.
class AnimationStream {
 public:
  AnimationStream(const FrameRecorder& recorder, const AnimationOptions& options, FrameUnit unit,
                  std::unique_ptr<FrameSink> sink);
  // The recorder's next capture has been added.
  void captured();
  // The session ended at `end_ms`: the rest of the frames, and the file ended.
  // Why it could not be written, or an empty string.
  std::string finish(long long end_ms);
  // The oldest capture it may still draw: the recorder keeps that one and those after.
  std::size_t first_needed() const;

 private:
  void plan_settled();

  const FrameRecorder& recorder_;
  AnimationOptions options_;
  std::unique_ptr<FrameSink> sink_;
  FrameTimer timer_;
  FrameWalker walker_;
  long long origin_;  // units
  bool holding_ = false;
  AnimationFrame held_;                // the newest planned frame, its end still open
  std::unique_ptr<Indices> held_picture_;
  std::unique_ptr<Indices> before_held_;  // the picture of the frame before it
  std::string error_;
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
  // The same, in `picture` itself when unscaled, else in `room`.
  const std::uint8_t* row_in(const Indices& picture, int y, int x, int count, std::uint8_t* room) const;

 private:
  int source_row(int y) const;
  int scale_;
  int rows_;
};

}  // namespace platform
