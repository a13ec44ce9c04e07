#pragma once
// A frame's pixels as runs of equal values, the key under which the encoders
// keep what they made of them: a session's pictures have long runs of one
// colour, so a key is a small part of its pixels, and the cache holds many
// frames in little memory and hashes and compares them quickly.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/headless/animation_frames.hpp"
#include "platform/headless/frame_recorder.hpp"

namespace platform {

// A run's value, instead of a colour index, where a pixel is as in the frame
// before: what a frame blended over that one leaves out.
inline constexpr std::uint8_t kUnchanged = 0x10;

// Appends to `runs` the colour indices of `rect` of the file's picture,
// drawn from `picture` by `geometry`, row after row; with `before`, those
// equal to it there are kUnchanged. Equal values in a rectangle of the same
// width give equal runs, and only they.
class FrameRuns {
 public:
  void append(std::string& runs, const Geometry& geometry, const Indices& picture, const Indices* before,
              const Rect& rect);

 private:
  std::vector<std::uint8_t> now_, under_, marked_;  // one row each, kept for the next
};

// Calls `each(value, count)` for every run in `runs`, in order.
template <typename Each>
void for_each_run(std::string_view runs, const Each& each) {
  for (std::size_t at = 0; at < runs.size();) {
    const auto value = static_cast<std::uint8_t>(runs[at++]);
    std::size_t count = 0;
    for (int shift = 0;; shift += 7) {
      const auto byte = static_cast<std::uint8_t>(runs[at++]);
      count |= static_cast<std::size_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) break;
    }
    each(value, count);
  }
}

}  // namespace platform
