#pragma once
// The network game's status as the terminal row below the picture shows it:
// centred in the picture's 80 columns, in the characters the locale has
// (umlauts spelt out where it lacks them, like the picture's own).
#include <string>
#include <string_view>

#include "platform/terminal/terminal_glyphs.hpp"

namespace platform {

// `utf8` as exactly `width` columns: centred, cut at the right where longer.
std::wstring status_row_text(std::string_view utf8, const Representable& representable, int width);

}  // namespace platform
