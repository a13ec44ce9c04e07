#pragma once
// The window's size as the command line gives it: WIDTHxHEIGHT in pixels.
#include <optional>
#include <string_view>

namespace app {

struct WindowSize {
  int width = 0;
  int height = 0;
};

inline constexpr WindowSize kSmallestWindow{320, 200};
inline constexpr WindowSize kLargestWindow{7680, 4320};

// The size, or nothing when `text` is not two whole numbers joined by "x"
// within the smallest and the largest window.
std::optional<WindowSize> window_size_from(std::string_view text);

}  // namespace app
