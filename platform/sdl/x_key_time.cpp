#include "platform/sdl/x_key_time.hpp"

#include <SDL_syswm.h>

namespace platform {

std::optional<SteadyTime> x_server_time(std::uint32_t stamp_ms, SteadyTime now) {
  // Longer than any stall of a window's thread worth correcting, and far too
  // short for another clock to land in by chance.
  constexpr std::uint32_t kOldestMs = 10'000;
  const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const std::uint32_t age = static_cast<std::uint32_t>(now_ms) - stamp_ms;  // modulo 2^32, as the server's clock
  if (age > kOldestMs) return std::nullopt;
  return SteadyTime(std::chrono::milliseconds(now_ms - age));
}

std::optional<SteadyTime> x_key_press_time(const SDL_SysWMmsg& message, SteadyTime now) {
  if (message.subsystem != SDL_SYSWM_X11 || message.msg.x11.event.type != KeyPress) return std::nullopt;
  return x_server_time(static_cast<std::uint32_t>(message.msg.x11.event.xkey.time), now);
}

}  // namespace platform
