#pragma once
// The one small interface between the console and whatever shows its picture,
// delivers its keys and keeps its time: an SDL window, a terminal, or the
// headless player. The console calls it on the game's thread, except wake().
#include "console/clock.hpp"

namespace console {

class Device {
 public:
  virtual ~Device() = default;

  // The console clock.
  virtual Nanos now() = 0;

  // Blocks the game's thread until `deadline` at the latest; may return
  // earlier, after wake(). Callers re-check what they wait for.
  virtual void wait_until(Nanos deadline) = 0;

  // The game polled the keyboard and found no key; `deadline` is about a
  // millisecond away. The headless device presses its next scripted key here.
  virtual void keyboard_idle(Nanos deadline) { wait_until(deadline); }

  // From any thread: a key arrived or a tone started, so a wait may end early.
  virtual void wake() {}

  // After every operation that changed the picture.
  virtual void screen_changed() {}

  // Brings a clock-driven tone player up to now() before the console looks at
  // its queue. Devices whose audio callback drives the player do nothing.
  virtual void sync_tones() {}

  // Whether the tone player's fine ticks are ticks of now(). They are not when
  // an audio callback drives the player; waits for it then rely on wake().
  virtual bool tone_ticks_follow_clock() const { return true; }

  // Idle steps closer than this to their due time run on without sleeping,
  // so that a real clock is slept on in batches rather than every 0.5 ms.
  virtual Nanos idle_step_slack() const { return 0; }

  // Until this time nothing arrives but time itself (no key, no wake), so
  // idle steps before it may pass in one wait. A device that cannot tell
  // says 0.
  virtual Nanos quiet_until() const { return 0; }
};

}  // namespace console
