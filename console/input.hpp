#pragma once
// The keyboard: the watcher through which a device delivers every key press,
// the key queue the game polls, the key traps (F1) and the keyboard flags byte.
#include <atomic>
#include <cstdint>

#include "console/text.hpp"

namespace console {

// One key press as the PC's keyboard reported it.
struct KeyPress {
  std::uint8_t character = 0;  // character code; 0 for a key without one
  std::uint8_t scan = 0;       // the code that follows the 0 byte when `character` is 0
  std::uint8_t key = 0;        // the physical key's make code; traps match it (F1 is 59 with any shift)
  bool keypad = false;         // a numeric-keypad key: digit with Num Lock on, cursor code `scan` without
};

inline constexpr std::uint8_t kNumLockBit = 32;
inline constexpr int kKeyQueueCapacity = 15;
inline constexpr int kTrapKeys = 14;

// The keyboard watcher. Safe from any thread; the devices call it for each press.
void key_pressed(const KeyPress& press);

int key_waiting();
Text read_key();

using TrapRoutine = void (*)();
void set_key_trap(int key, TrapRoutine routine);
void enable_key_trap(int key);

std::uint8_t read_keyboard_flags();
void write_keyboard_flags(int flags);

// A device asks the program to end the orderly way (window closed, signal);
// the game's thread does so at its next step boundary.
void request_end();

namespace detail {
// Bit k - 1 for a pending trap of key k; the top bit for an end request.
extern std::atomic<std::uint32_t> g_trap_pending;
void serve_key_trap();
}  // namespace detail

inline bool key_trap_pending() {
  return detail::g_trap_pending.load(std::memory_order_relaxed) != 0;
}

// Runs between any two steps of the game: one relaxed load when nothing is pending.
inline void check_key_trap() {
  if (key_trap_pending()) detail::serve_key_trap();
}

void reset_input(std::uint8_t keyboard_flags);

}  // namespace console
