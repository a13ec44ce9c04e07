#include "platform/headless/animation_frames.hpp"

#include <algorithm>

#include "console/screen.hpp"

namespace platform {

namespace {

long long in_units(long long ms, int unit_ms) {
  return (ms + unit_ms / 2) / unit_ms;
}

}  // namespace

// Frames that later captures or the end may still change: the newest one,
// and those the last picture may take the place of at the end.
constexpr std::size_t kOpenFrames = 4;

FrameTimer::FrameTimer(long long from_ms, long long to_ms, FrameUnit unit)
    : from_ms_(from_ms), to_ms_(to_ms), unit_(unit), from_(in_units(from_ms, unit.ms)) {}

long long FrameTimer::to_units() const {
  const long long to_ms = to_ms_ < 0 || to_ms_ >= end_ms_ ? end_ms_ : to_ms_;
  // Even the shortest cut shows one frame.
  return std::max(in_units(to_ms, unit_.ms), from_ + unit_.shortest);
}

void FrameTimer::place_first(std::size_t capture) {
  frames_.push_back(TimedCapture{capture, from_, 0});
  frames_made_ = 1;
  first_placed_ = true;
}

void FrameTimer::add(long long ms) {
  if (end_ms_ >= 0) return;
  const std::size_t capture = next_capture_++;
  if (!first_placed_) {
    // The picture standing at the start: the last one before it, else the first of all.
    if (ms <= from_ms_) {
      standing_at_from_ = Pending{capture, ms};
      return;
    }
    place_first(standing_at_from_ ? standing_at_from_->capture : capture);
    if (!standing_at_from_) return;
  }
  pending_.push_back(Pending{capture, ms});
  // Past the cut's end every frame is known, however long the session goes on.
  if (to_ms_ >= 0 && ms > to_ms_) return finish(ms);
  process_pending();
}

std::size_t FrameTimer::first_needed() const {
  if (end_ms_ >= 0) return static_cast<std::size_t>(-1);
  if (!frames_.empty()) return frames_.front().capture;
  if (!first_placed_) return standing_at_from_ ? standing_at_from_->capture : next_capture_;
  return pending_.empty() ? next_capture_ : pending_.front().capture;
}

void FrameTimer::process_pending() {
  const bool finished = end_ms_ >= 0;
  const bool to_is_end = finished && (to_ms_ < 0 || to_ms_ >= end_ms_);
  std::size_t done = 0;
  for (; done < pending_.size(); ++done) {
    const Pending& p = pending_[done];
    const bool has_next = done + 1 < pending_.size();
    const long long next_ms = has_next ? pending_[done + 1].ms : 0;
    bool beyond = false;  // after the last picture of the cut
    bool is_last = false;
    if (finished) {
      beyond = !to_is_end && p.ms >= to_ms_;
      is_last = !has_next || (!to_is_end && next_ms >= to_ms_);
    } else if (!has_next) {
      break;  // its time on screen depends on the next one
    } else if (to_ms_ >= 0 && next_ms >= to_ms_) {
      // A capture at the cut's end is the last picture only if the session ends there.
      if (next_ms == to_ms_) break;
      beyond = p.ms >= to_ms_;
      is_last = true;
    }
    if (!beyond) process(p.capture, p.ms, has_next ? in_units(next_ms, unit_.ms) : to_units(), is_last);
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(done));
}

void FrameTimer::process(std::size_t capture, long long ms, long long gone, bool is_last) {
  const long long shortest = unit_.shortest;
  const long long start = std::max(in_units(ms, unit_.ms), from_);
  TimedCapture& before = frames_.back();
  if (start >= before.start + shortest) {
    before.end = start;
    frames_.push_back(TimedCapture{capture, start, 0});
    ++frames_made_;
  } else if (frames_made_ > 1) {
    // The picture before would stand too short to be shown: this one takes its place.
    before.capture = capture;
  } else if (const long long follows = before.start + shortest; gone > follows || is_last) {
    // The first picture keeps its frame; this one follows if it still stands then.
    before.end = follows;
    frames_.push_back(TimedCapture{capture, follows, 0});
    ++frames_made_;
  }
  if (frames_.size() > kOpenFrames) settled_ = frames_.size() - kOpenFrames;
}

void FrameTimer::finish(long long end_ms) {
  if (end_ms_ >= 0) return;  // the cut ended before the session
  end_ms_ = end_ms;
  if (!first_placed_) {
    if (!standing_at_from_) return;  // no picture at all
    place_first(standing_at_from_->capture);
  }
  process_pending();
  const long long shortest = unit_.shortest;
  const long long to = to_units();
  frames_.back().end = to;
  // The last picture, standing too short, takes the last frame, and those it covers go.
  TimedCapture final_frame = frames_.back();
  if (frames_made_ > 1 && final_frame.end - final_frame.start < shortest) {
    frames_.pop_back();
    --frames_made_;
    final_frame.start = to - shortest;
    while (frames_made_ > 1 && frames_.size() > 1 && frames_.back().start + shortest > final_frame.start) {
      frames_.pop_back();
      --frames_made_;
    }
    final_frame.start = std::max(final_frame.start, frames_.back().start + shortest);
    if (final_frame.start >= to) {
      frames_.clear();
      frames_made_ = 0;
      final_frame.start = from_;
    } else {
      frames_.back().end = final_frame.start;
    }
    frames_.push_back(final_frame);
    ++frames_made_;
  }
  settled_ = frames_.size();
}

std::span<const TimedCapture> FrameTimer::settled() const {
  return std::span(frames_).first(settled_);
}

void FrameTimer::drop_settled() {
  frames_.erase(frames_.begin(), frames_.begin() + static_cast<std::ptrdiff_t>(settled_));
  settled_ = 0;
}

std::vector<TimedCapture> frame_times(std::span<const long long> capture_ms, long long from_ms, long long to_ms,
                                      bool to_is_end, FrameUnit unit) {
  FrameTimer timer(from_ms, to_is_end ? -1 : to_ms, unit);
  for (const long long ms : capture_ms) timer.add(ms);
  timer.finish(to_is_end ? to_ms : to_ms + 1);
  return {timer.settled().begin(), timer.settled().end()};
}

FrameWalker::FrameWalker(const FrameRecorder& recorder) : recorder_(recorder), canvas_(std::make_unique<Indices>()) {}

const Indices& FrameWalker::picture_of(std::size_t last_capture) {
  for (; applied_ <= last_capture; ++applied_) {
    recorder_.apply(applied_, *canvas_);
    touched_ = bounding(touched_, recorder_.captures()[applied_ - recorder_.first_kept()].rect);
  }
  return *canvas_;
}

Rect FrameWalker::take_touched() {
  const Rect touched = touched_;
  touched_ = {};
  return touched;
}

namespace {

// Makes `to` the picture `from` where they differ, which is only within `rect`.
void copy_rect(const Indices& from, Indices& to, const Rect& rect) {
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * console::kScreenWidth + static_cast<std::size_t>(rect.x);
    std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(at), rect.width, to.begin() + static_cast<std::ptrdiff_t>(at));
  }
}

}  // namespace

AnimationStream::AnimationStream(const FrameRecorder& recorder, const AnimationOptions& options, FrameUnit unit,
                                 std::unique_ptr<FrameSink> sink)
    : recorder_(recorder),
      options_(options),
      sink_(std::move(sink)),
      timer_(options.from_ms, options.to_ms, unit),
      walker_(recorder),
      origin_(in_units(options.from_ms, unit.ms)),
      held_picture_(std::make_unique<Indices>()),
      before_held_(std::make_unique<Indices>()) {}

void AnimationStream::captured() {
  timer_.add(recorder_.captures().back().ms);
  plan_settled();
  // The pictures no frame will show are drawn at once, so that the recorder
  // need not keep them (before the cut's start, say).
  const std::size_t needed = std::min(timer_.first_needed(), recorder_.first_kept() + recorder_.captures().size());
  if (needed > walker_.next_capture()) walker_.picture_of(needed - 1);
}

std::size_t AnimationStream::first_needed() const {
  // A file that failed, or a cut that ended, needs nothing more.
  if (!error_.empty() || timer_.first_needed() == static_cast<std::size_t>(-1)) return static_cast<std::size_t>(-1);
  return walker_.next_capture();
}

void AnimationStream::plan_settled() {
  for (const TimedCapture& timed : timer_.settled()) {
    if (!error_.empty()) break;
    AnimationFrame frame{timed.capture, timed.start - origin_, timed.end - origin_, {}};
    const Indices& picture = walker_.picture_of(frame.last_capture);
    if (!holding_) {
      frame.rect = kWholeScreen;
      walker_.take_touched();
    } else {
      frame.rect = changed_rect(picture, *held_picture_, walker_.take_touched());
      if (frame.rect.empty()) {
        // Back to the picture of the frame before within one unit: that frame stands on.
        held_.end = frame.end;
        held_.last_capture = frame.last_capture;
        continue;
      }
      error_ = sink_->put(held_, *held_picture_, *before_held_);
      // Each picture differs from the one before only in its frame's rectangle.
      copy_rect(*held_picture_, *before_held_, held_.rect);
    }
    copy_rect(picture, *held_picture_, frame.rect);
    held_ = frame;
    holding_ = true;
  }
  timer_.drop_settled();
}

std::string AnimationStream::finish(long long end_ms) {
  if (options_.from_ms >= end_ms) {
    return "the session ended at " + std::to_string(end_ms) + " ms, before --from-ms " +
           std::to_string(options_.from_ms);
  }
  timer_.finish(end_ms);
  plan_settled();
  if (error_.empty() && holding_) error_ = sink_->put(held_, *held_picture_, *before_held_);
  if (error_.empty()) error_ = sink_->finish();
  return error_;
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

const std::uint8_t* Geometry::row_in(const Indices& picture, int y, int x, int count, std::uint8_t* room) const {
  if (scale_ == 1) return picture.data() + static_cast<std::ptrdiff_t>(source_row(y)) * console::kScreenWidth + x;
  row(picture, y, x, count, room);
  return room;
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
