#pragma once
// The pictures of a headless run as they changed, with their virtual times,
// for the animation writers. Each capture keeps only the rectangle that
// changed since the one before, four bits a pixel, so a long session stays small.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "console/clock.hpp"
#include "console/screen.hpp"

namespace platform {

// Text mode blinks as the EGA does: 16 frames of its 60 Hz on, then 16 off,
// counted from the start of the run.
inline constexpr console::Nanos kBlinkHalfPeriod = 267 * console::kMillisecond;
constexpr bool blink_on_at(console::Nanos t) {
  return (t / kBlinkHalfPeriod) % 2 == 0;
}

// Colour indices of the whole 640 x 350 picture.
using Indices = std::array<std::uint8_t, console::kScreenWidth * console::kScreenHeight>;

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
};

inline constexpr Rect kWholeScreen{0, 0, console::kScreenWidth, console::kScreenHeight};

// The smallest rectangle in which `a` and `b` differ; empty when they are
// equal. Only `within` is compared: they are known to be equal outside it.
Rect changed_rect(const Indices& a, const Indices& b, const Rect& within = kWholeScreen);

// The smallest rectangle holding both.
Rect bounding(const Rect& a, const Rect& b);

class FrameRecorder {
 public:
  struct Capture {
    long long ms = 0;  // virtual time it appeared, whole milliseconds
    Rect rect;
    std::size_t offset = 0;  // of its packed pixels in the recorder's store
  };

  FrameRecorder();

  // The device tells of every change to the picture and of every step of its clock.
  void picture_changed() { dirty_ = true; }
  void time_passes(console::Nanos from, console::Nanos to);
  // At the end of the run: the picture then, drawn as the PNG shows it (blinking text on).
  void finish(console::Nanos end);

  // The captures kept: all of them unless some were released; the first is number first_kept().
  std::span<const Capture> captures() const { return captures_; }
  std::size_t first_kept() const { return captures_base_; }
  std::size_t stored_bytes() const { return store_.size(); }
  // Draws capture `index` over `canvas`, which holds the picture before it.
  void apply(std::size_t index, Indices& canvas) const;
  // Called after each capture is added: writers that follow the session as it runs.
  void set_capture_listener(std::function<void()> listener) { listener_ = std::move(listener); }
  // The captures before `index` will not be drawn again: their memory may go.
  void release_before(std::size_t index);

 private:
  void capture(console::Nanos t, bool blink_on);

  bool dirty_ = true;
  std::unique_ptr<console::ScreenPicture> screen_;
  std::unique_ptr<Indices> drawn_;  // the picture just rendered
  std::unique_ptr<Indices> shown_;  // the picture after the last capture
  bool blinking_ = false;           // whether the picture last rendered has blinking text
  int blink_pushes_ = 0;            // blink phases captured in a row since the picture changed
  int quiet_blinks_ = 0;            // blink phases in a row that changed nothing
  bool shown_stale_ = false;        // `shown_` lags behind phases repeated from the store
  bool shown_blink_on_ = true;      // the phase it lags behind
  void added();

  std::vector<Capture> captures_;
  std::vector<std::uint8_t> store_;
  std::size_t captures_base_ = 0;  // the number of the first capture kept
  std::size_t store_base_ = 0;     // the offset of the first byte kept
  std::function<void()> listener_;
};

}  // namespace platform
