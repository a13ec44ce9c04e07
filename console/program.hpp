#pragma once
// The console as a whole: which device it runs on, its start, the idle step
// of the game's counting loops, and the end of the program.
#include <cstdint>

#include "console/clock.hpp"
#include "console/device.hpp"

namespace console {

struct ConsoleStart {
  std::uint8_t keyboard_flags = 0;  // the flags byte as the machine has it
  int mode = 0;                     // the text mode the machine is in
};

// Puts every part of the console into its start state, on `device`.
void start_console(Device& device, const ConsoleStart& start = {});
Device& device();

// One pass of an empty counting loop: 0.5 ms of the console clock.
inline constexpr Nanos kIdleStep = 500'000;
void idle_step();
// `steps` passes of that loop, the key trap checked before each one.
void idle_steps(int steps);

// Waits (on the game's thread) until the tone player may have moved on.
void wait_for_tone_player();

// Lets queued tones finish, restores the start mode and leaves the game's
// thread by throwing ProgramEnded.
[[noreturn]] void end_program();

// The orderly end for a device's request: text mode, Num Lock bit off, end_program.
[[noreturn]] void end_orderly();

}  // namespace console
