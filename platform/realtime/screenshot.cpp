/*
 * Names the file after the local time and tries numbered variants until write_png reports
 * something other than a name already taken.
 */
#include "platform/realtime/screenshot.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/headless/recording.hpp"

namespace platform {

Screenshot save_screenshot(const console::ScreenPicture& picture, std::time_t when) {
  const char* pictures = std::getenv("XDG_PICTURES_DIR");
  const char* home = std::getenv("HOME");
  const std::string folder = pictures != nullptr && *pictures != '\0' ? pictures : home != nullptr ? home : ".";
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = folder + "/flammikorn-" + stamp;
  Screenshot shot;
  const std::string taken = std::strerror(EEXIST);
  for (int n = 1; n < 1000; ++n) {
    shot.path = base + (n == 1 ? "" : "-" + std::to_string(n)) + ".png";
    shot.error = write_png(shot.path, picture, Existing::keep);
    // Success (an empty error) and failures such as a full disk both end the search; only the
    // EEXIST text moves on, from no suffix to "-2" and up to "-999".
    if (shot.error != taken) return shot;
  }
  return shot;
}

}  // namespace platform
