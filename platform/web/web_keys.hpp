#pragma once
// Browser key events (KeyboardEvent.key, .code and the modifiers) as the PC's
// key presses. Printable characters come from `key`, so any layout types what
// its keys show; the keypad comes from `code`, so that it follows the
// console's Num Lock rather than the lamp.
#include <optional>
#include <string_view>

#include "console/input.hpp"

namespace platform {

namespace web_modifier {
inline constexpr unsigned kShift = 1;
inline constexpr unsigned kCtrl = 2;
inline constexpr unsigned kAlt = 4;
inline constexpr unsigned kMeta = 8;
inline constexpr unsigned kAltGraph = 16;
}  // namespace web_modifier

std::optional<console::KeyPress> pc_key_from_web(std::string_view key, std::string_view code, unsigned modifiers);

}  // namespace platform
