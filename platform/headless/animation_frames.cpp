#include "platform/headless/animation_frames.hpp"

#include <algorithm>

namespace platform {

namespace {

long long in_units(long long ms, int unit_ms) {
  return (ms + unit_ms / 2) / unit_ms;
}

}  // namespace

std::vector<TimedCapture> frame_times(std::span<const long long> capture_ms, long long from_ms, long long to_ms,
                                      bool to_is_end, FrameUnit unit) {
  std::vector<TimedCapture> frames;
  if (capture_ms.empty()) return frames;
  const long long shortest = unit.shortest;
  const long long from = in_units(from_ms, unit.ms);
  // Even the shortest cut shows one frame.
  const long long to = std::max(in_units(to_ms, unit.ms), from + shortest);
  // The pictures standing at the start and at the end: at the session's end
  // the last of all, else the last before `to_ms`.
  const auto after_from = std::upper_bound(capture_ms.begin(), capture_ms.end(), from_ms) - capture_ms.begin();
  const std::size_t first = after_from == 0 ? 0 : static_cast<std::size_t>(after_from) - 1;
  std::size_t last = capture_ms.size() - 1;
  if (!to_is_end) {
    const auto before_to = std::lower_bound(capture_ms.begin(), capture_ms.end(), to_ms) - capture_ms.begin();
    last = before_to == 0 ? first : std::max(first, static_cast<std::size_t>(before_to) - 1);
  }

  frames.push_back(TimedCapture{first, from, to});
  for (std::size_t i = first + 1; i <= last; ++i) {
    const long long start = std::max(in_units(capture_ms[i], unit.ms), from);
    TimedCapture& before = frames.back();
    if (start >= before.start + shortest) {
      before.end = start;
      frames.push_back(TimedCapture{i, start, to});
    } else if (frames.size() > 1) {
      // The picture before would stand too short to be shown: this one takes its place.
      before.capture = i;
    } else {
      // The first picture keeps its frame; this one follows if it still stands then.
      const long long follows = before.start + shortest;
      const long long gone = i + 1 < capture_ms.size() ? in_units(capture_ms[i + 1], unit.ms) : to;
      if (gone > follows || i == last) {
        before.end = follows;
        frames.push_back(TimedCapture{i, follows, to});
      }
    }
  }
  // The last picture, standing too short, takes the last frame, and those it covers go.
  TimedCapture final_frame = frames.back();
  if (frames.size() > 1 && final_frame.end - final_frame.start < shortest) {
    frames.pop_back();
    final_frame.start = to - shortest;
    while (frames.size() > 1 && frames.back().start + shortest > final_frame.start) frames.pop_back();
    final_frame.start = std::max(final_frame.start, frames.back().start + shortest);
    if (final_frame.start >= to) {
      frames.clear();
      final_frame.start = from;
    } else {
      frames.back().end = final_frame.start;
    }
    frames.push_back(final_frame);
  }
  return frames;
}

std::vector<AnimationFrame> plan_animation(const FrameRecorder& recorder, long long end_ms,
                                           const AnimationOptions& options, FrameUnit unit, std::string& error) {
  std::vector<AnimationFrame> planned;
  if (options.from_ms >= end_ms) {
    error =
        "the session ended at " + std::to_string(end_ms) + " ms, before --from-ms " + std::to_string(options.from_ms);
    return planned;
  }
  const bool to_is_end = options.to_ms < 0 || options.to_ms >= end_ms;
  const long long to_ms = to_is_end ? end_ms : options.to_ms;
  std::vector<long long> times;
  times.reserve(recorder.captures().size());
  for (const FrameRecorder::Capture& c : recorder.captures()) times.push_back(c.ms);
  const long long origin = in_units(options.from_ms, unit.ms);

  FrameWalker walker(recorder);
  auto before = std::make_unique<Indices>();
  for (const TimedCapture& timed : frame_times(times, options.from_ms, to_ms, to_is_end, unit)) {
    AnimationFrame frame{timed.capture, timed.start - origin, timed.end - origin, {}};
    const Indices& picture = walker.picture_of(frame);
    frame.rect =
        planned.empty() ? Rect{0, 0, console::kScreenWidth, console::kScreenHeight} : changed_rect(picture, *before);
    if (frame.rect.empty()) {
      // Back to the picture of the frame before within one unit: that frame stands on.
      planned.back().end = frame.end;
      planned.back().last_capture = frame.last_capture;
      continue;
    }
    *before = picture;
    planned.push_back(frame);
  }
  return planned;
}

FrameWalker::FrameWalker(const FrameRecorder& recorder) : recorder_(recorder), canvas_(std::make_unique<Indices>()) {}

const Indices& FrameWalker::picture_of(const AnimationFrame& frame) {
  for (; applied_ <= frame.last_capture; ++applied_) recorder_.apply(applied_, *canvas_);
  return *canvas_;
}

Geometry::Geometry(const AnimationOptions& options)
    : scale_(options.scale), rows_(options.aspect ? 480 : console::kScreenHeight) {}

int Geometry::source_row(int y) const {
  return static_cast<int>(static_cast<long long>(y) * console::kScreenHeight / height());
}

Rect Geometry::drawn(const Rect& source) const {
  int top = 0;
  while (source_row(top) < source.y) ++top;
  int bottom = top;
  while (bottom < height() && source_row(bottom) < source.y + source.height) ++bottom;
  return Rect{source.x * scale_, top, source.width * scale_, bottom - top};
}

void Geometry::row(const Indices& picture, int y, int x, int count, std::uint8_t* out) const {
  const std::uint8_t* source = picture.data() + static_cast<std::ptrdiff_t>(source_row(y)) * console::kScreenWidth;
  if (scale_ == 1) {
    std::copy_n(source + x, count, out);
    return;
  }
  int column = x / scale_;
  int repeat = scale_ - x % scale_;
  for (int i = 0; i < count; ++i) {
    out[i] = source[column];
    if (--repeat == 0) {
      ++column;
      repeat = scale_;
    }
  }
}

}  // namespace platform
