#pragma once
// A headless run as an animated picture, written while the run goes on from
// the pictures its recorder keeps: tell the stream of each capture the
// recorder adds, and finish it when the run ends.
#include <memory>
#include <string>

#include "platform/headless/animation_frames.hpp"

namespace platform {

// Lossless animated WebP, looping, times in milliseconds.
std::unique_ptr<AnimationStream> webp_animation(const std::string& path, const FrameRecorder& recorder,
                                                const AnimationOptions& options);

// Animated GIF with the 16 colours as its one table, looping, times in hundredths.
std::unique_ptr<AnimationStream> gif_animation(const std::string& path, const FrameRecorder& recorder,
                                               const AnimationOptions& options);

}  // namespace platform
