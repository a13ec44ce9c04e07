#pragma once
// A headless run as an animated picture, from the pictures its recorder kept.
// Like the other writers, each returns why the file could not be written, or
// an empty string when it was.
#include <string>

#include "platform/headless/animation_frames.hpp"

namespace platform {

// Lossless animated WebP, looping, times in milliseconds.
std::string write_webp_animation(const std::string& path, const FrameRecorder& recorder, long long end_ms,
                                 const AnimationOptions& options);

// Animated GIF with the 16 colours as its one table, looping, times in hundredths.
std::string write_gif_animation(const std::string& path, const FrameRecorder& recorder, long long end_ms,
                                const AnimationOptions& options);

}  // namespace platform
