#include "console/program.hpp"

#include <algorithm>
#include <limits>

#include "console/errors.hpp"
#include "console/input.hpp"
#include "console/random.hpp"
#include "console/screen.hpp"
#include "console/tone.hpp"

namespace console {
namespace {

// Stands in before a device is attached, so that nothing dereferences null.
class NoDevice final : public Device {
 public:
  Nanos now() override { return 0; }
  void wait_until(Nanos) override {}
};

NoDevice g_no_device;
Device* g_device = &g_no_device;
int g_start_mode = kTextMode;
// Before the first step, as if the last were long ago: the step clock then
// starts at the first step, not at the device's time 0.
constexpr Nanos kNoStepYet = std::numeric_limits<Nanos>::min() / 2;
Nanos g_step_due = kNoStepYet;

// Waits on an audio-driven player fall back to this, in case no wake comes.
constexpr Nanos kLongestToneWait = 10 * kMillisecond;

}  // namespace

void start_console(Device& dev, const ConsoleStart& start) {
  g_device = &dev;
  g_start_mode = start.mode;
  g_step_due = kNoStepYet;
  reset_screen(start.mode);
  reset_input(start.keyboard_flags);
  tone_player().reset();
  reset_random();
}

Device& device() {
  return *g_device;
}

namespace {

// Moves the step clock on by up to `steps` steps and waits for the last of
// them; returns how many it took.
int take_steps(int steps) {
  Device& d = device();
  const Nanos now = d.now();
  // After other work the step clock starts afresh rather than catching up.
  if (g_step_due < now - 20 * kMillisecond) g_step_due = now;
  // Steps that end before the device's next event pass in one wait: no key
  // can arrive between them, so no trap can be due.
  int taken = 1;
  const Nanos quiet = d.quiet_until();
  if (quiet > g_step_due + kIdleStep) {
    taken = static_cast<int>(std::min<Nanos>(steps, (quiet - g_step_due - 1) / kIdleStep));
  }
  g_step_due += taken * kIdleStep;
  if (g_step_due - now > d.idle_step_slack()) d.wait_until(g_step_due);
  return taken;
}

}  // namespace

void idle_step() {
  take_steps(1);
}

void idle_steps(int steps) {
  while (steps > 0) {
    check_key_trap();
    // A key that came while a trap routine ran is served after one step, as step by step.
    steps -= take_steps(key_trap_pending() ? 1 : steps);
  }
}

void wait_for_tone_player() {
  Device& d = device();
  const Nanos now = d.now();
  const std::int64_t tick = tone_player().next_event_tick();
  Nanos deadline = now + kLongestToneWait;
  if (tick != kNoTick && d.tone_ticks_follow_clock()) deadline = std::min(deadline, nanos_at_fine_tick(tick) + 1);
  d.wait_until(std::max(deadline, now + 1));
}

void end_program() {
  Device& d = device();
  for (;;) {
    d.sync_tones();
    if (tone_player().idle()) break;
    wait_for_tone_player();
  }
  if (screen_mode() != g_start_mode) set_screen_mode(g_start_mode);
  hand_end_to_hook(0, "");
  throw ProgramEnded{0};
}

void end_orderly() {
  set_screen_mode(kTextMode);
  write_keyboard_flags(read_keyboard_flags() & ~kNumLockBit & 0xFF);
  end_program();
}

}  // namespace console
