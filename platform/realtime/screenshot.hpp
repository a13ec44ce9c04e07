#pragma once
// Ctrl+F12 on the real devices: the picture as the replay tool writes it,
// into $XDG_PICTURES_DIR (or the home directory) as
// flammikorn-YYYYMMDD-HHMMSS.png, never over a file that is there.
#include <ctime>
#include <string>

#include "console/screen.hpp"

namespace platform {

struct Screenshot {
  std::string path;   // where it went, or where it could not go
  std::string error;  // why it could not be written, or empty
};

// Saves `picture`, taken at `when`; a second shot in the same second gets "-2", and so on.
Screenshot save_screenshot(const console::ScreenPicture& picture, std::time_t when);

}  // namespace platform
