#include "platform/headless/animation_frames.hpp"

#include <algorithm>

namespace platform {

namespace {

long long in_units(long long ms, int unit_ms) {
  return (ms + unit_ms / 2) / unit_ms;
}

}  // namespace

std::vector<TimedCapture> frame_times(std::span<const long long> capture_ms, long long from_ms, long long to_ms,
                                      bool to_is_end, int unit_ms) {
  std::vector<TimedCapture> frames;
  if (capture_ms.empty()) return frames;
  const long long from = in_units(from_ms, unit_ms);
  // Even the shortest cut shows one frame.
  const long long to = std::max(in_units(to_ms, unit_ms), from + 1);
  for (std::size_t i = 0; i < capture_ms.size(); ++i) {
    const long long start = std::max(in_units(capture_ms[i], unit_ms), from);
    const long long end = i + 1 < capture_ms.size() ? std::min(in_units(capture_ms[i + 1], unit_ms), to) : to;
    if (end > start) frames.push_back(TimedCapture{i, start, end});
  }
  // The picture standing at the start is the first frame, however short it stood...
  const auto after_from = std::upper_bound(capture_ms.begin(), capture_ms.end(), from_ms);
  const std::size_t first =
      after_from == capture_ms.begin() ? 0 : static_cast<std::size_t>(after_from - capture_ms.begin()) - 1;
  if (frames.empty() || frames.front().capture != first) {
    while (!frames.empty() && frames.front().end <= from + 1) frames.erase(frames.begin());
    if (!frames.empty()) frames.front().start = from + 1;
    frames.insert(frames.begin(), TimedCapture{first, from, from + 1});
  }
  // And the picture standing at the end the last: at the session's end the
  // last of all, else the last before `to_ms`.
  std::size_t last = capture_ms.size() - 1;
  if (!to_is_end) {
    const auto before_to = std::lower_bound(capture_ms.begin(), capture_ms.end(), to_ms) - capture_ms.begin();
    last = before_to == 0 ? first : std::max(first, static_cast<std::size_t>(before_to) - 1);
  }
  if (frames.back().capture != last) {
    while (!frames.empty() && frames.back().start >= to - 1) frames.pop_back();
    if (!frames.empty()) frames.back().end = to - 1;
    frames.push_back(TimedCapture{last, to - 1, to});
  }
  return frames;
}

std::vector<AnimationFrame> plan_animation(const FrameRecorder& recorder, long long end_ms,
                                           const AnimationOptions& options, int unit_ms, std::string& error) {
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
  const long long origin = in_units(options.from_ms, unit_ms);

  FrameWalker walker(recorder);
  auto before = std::make_unique<Indices>();
  for (const TimedCapture& timed : frame_times(times, options.from_ms, to_ms, to_is_end, unit_ms)) {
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
