/*
 * Reads a window size such as "800x600" by splitting at the first "x" and checking each side
 * against its own limits. One bad side rejects the whole text; nothing is clamped.
 */
#include "app/window_size.hpp"

#include <charconv>

namespace app {
namespace {

// A whole number of decimal digits only (no sign, no spaces) within [low, high].
std::optional<int> dimension(std::string_view text, int low, int high) {
  // from_chars would take a minus sign, hence the check of the first character. Five digits at
  // most can't overflow an int.
  if (text.empty() || text.size() > 5 || text.front() < '0' || text.front() > '9') return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing must reach the end: "600x2", left over from "800x600x2", stops at the "x" and is
  // refused.
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
  return value;
}

}  // namespace

std::optional<WindowSize> window_size_from(std::string_view text) {
  const auto cross = text.find('x');
  if (cross == std::string_view::npos) return std::nullopt;
  const auto width = dimension(text.substr(0, cross), kSmallestWindow.width, kLargestWindow.width);
  const auto height = dimension(text.substr(cross + 1), kSmallestWindow.height, kLargestWindow.height);
  if (!width || !height) return std::nullopt;
  return WindowSize{*width, *height};
}

}  // namespace app
