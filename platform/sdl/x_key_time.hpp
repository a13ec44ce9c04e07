#pragma once
// When a key was pressed, from the X server's own stamp on its event: the
// window's thread may read the event long after (a busy machine), and the
// key's time is the press's, not the reading's.
#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace platform {

using SteadyTime = std::chrono::steady_clock::time_point;

// The moment an X server stamped an event `stamp_ms` (its clock is this
// machine's monotonic one in milliseconds, wrapping at 32 bits), as seen at
// `now`; nothing for a stamp that cannot be that clock's: from the future,
// older than a few seconds (another machine's server, a sent event's 0).
std::optional<SteadyTime> x_server_time(std::uint32_t stamp_ms, SteadyTime now);

// The time of an X KeyPress that SDL passes on as a window-system event;
// nothing for any other event.
std::optional<SteadyTime> x_key_press_time(const SDL_SysWMmsg& message, SteadyTime now);

}  // namespace platform
