/*
 * Carries key presses from whichever thread delivers them to the game's thread. key_pressed turns
 * a press into a pending trap bit or puts it into a ring guarded by a mutex; the game polls the
 * ring with key_waiting and read_key and runs traps through check_key_trap. Flags and trap masks
 * are atomics because both sides use them, while the routines belong to the game's thread alone.
 */
#include "console/input.hpp"

#include <array>
#include <mutex>

#include "console/errors.hpp"
#include "console/program.hpp"
#include "console/watcher.hpp"

namespace console {
namespace detail {
std::atomic<std::uint32_t> g_trap_pending{0};
}  // namespace detail

namespace {

constexpr std::uint32_t kEndRequestBit = 1U << 31;

// Make codes of the trappable keys 1..14: F1..F10, cursor up, left, right, down.
constexpr std::array<std::uint8_t, kTrapKeys> kTrapMakeCodes = {59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 72, 75, 77, 80};

struct KeyQueue {
  std::mutex mutex;
  std::array<KeyPress, kKeyQueueCapacity> keys{};
  int head = 0;
  int count = 0;
};

KeyQueue& queue() {
  static KeyQueue q;
  return q;
}

std::atomic<std::uint8_t> g_flags{0};
// Armed means enabled and waiting for its key; running means its routine is executing.
// serve_key_trap moves a key from one mask to the other and back.
std::atomic<std::uint16_t> g_armed{0};
std::atomic<std::uint16_t> g_running{0};
std::array<TrapRoutine, kTrapKeys> g_routines{};  // game thread only

std::uint16_t trap_bit(int key) {
  return static_cast<std::uint16_t>(1U << (key - 1));
}

void check_trap_key(const char* operation, int key) {
  if (key < 1 || key > kTrapKeys) fail(operation, "key number " + std::to_string(key) + " is outside 1..14");
}

bool queue_has_key() {
  std::lock_guard lock(queue().mutex);
  return queue().count > 0;
}

// An empty poll lets the device wait a moment for a key (and the headless
// device press its next one); returns whether a key is waiting then.
bool key_after_brief_wait() {
  if (queue_has_key()) return true;
  tell_watcher();
  Device& d = device();
  d.keyboard_idle(d.now() + kMillisecond);
  return queue_has_key();
}

}  // namespace

void reset_input(std::uint8_t keyboard_flags) {
  {
    std::lock_guard lock(queue().mutex);
    queue().head = 0;
    queue().count = 0;
  }
  g_flags = keyboard_flags;
  g_armed = 0;
  g_running = 0;
  g_routines.fill(nullptr);
  detail::g_trap_pending = 0;
}

void key_pressed(const KeyPress& press) {
  KeyPress key = press;
  // Without Num Lock a keypad digit becomes a cursor key, and so can spring a trap: keypad 8 has
  // make code 72, which is trap key 11.
  if (key.keypad && (g_flags.load() & kNumLockBit) == 0) key.character = 0;
  if (key.character == 0) {
    // Running traps count as well, so a press during the routine stays pending for later instead
    // of landing in the queue. Several such presses merge into one bit.
    const std::uint16_t watched = g_armed.load() | g_running.load();
    for (int n = 1; n <= kTrapKeys; ++n) {
      if (kTrapMakeCodes[static_cast<std::size_t>(n - 1)] == key.key && (watched & trap_bit(n)) != 0) {
        detail::g_trap_pending.fetch_or(trap_bit(n));
        device().wake();
        return;
      }
    }
  }
  {
    std::lock_guard lock(queue().mutex);
    KeyQueue& q = queue();
    if (q.count == kKeyQueueCapacity) return;  // the PC beeped and dropped it; so do we, silently
    // The slot after the newest key, wrapping round: head 12 and count 5 give 17 % 15 = 2.
    q.keys[static_cast<std::size_t>((q.head + q.count) % kKeyQueueCapacity)] = key;
    ++q.count;
  }
  device().wake();
}

int key_waiting() {
  return key_after_brief_wait() ? -1 : 0;
}

Text read_key() {
  // The result can be ignored, as the count is looked at again under the lock; an empty text means
  // no key.
  key_after_brief_wait();
  std::lock_guard lock(queue().mutex);
  KeyQueue& q = queue();
  if (q.count == 0) return Text();
  const KeyPress key = q.keys[static_cast<std::size_t>(q.head)];
  q.head = (q.head + 1) % kKeyQueueCapacity;
  --q.count;
  Text text;
  if (key.character != 0) {
    text.push_back(static_cast<char>(key.character));
  } else {
    text.push_back('\0');
    text.push_back(static_cast<char>(key.scan));
  }
  return text;
}

void set_key_trap(int key, TrapRoutine routine) {
  check_trap_key("set_key_trap", key);
  g_routines[static_cast<std::size_t>(key - 1)] = routine;
}

void enable_key_trap(int key) {
  check_trap_key("enable_key_trap", key);
  // A routine that enables its own key changes nothing here: serve_key_trap arms it again once the
  // routine returns.
  if ((g_running.load() & trap_bit(key)) != 0) return;
  g_armed.fetch_or(trap_bit(key));
}

void request_end() {
  detail::g_trap_pending.fetch_or(kEndRequestBit);
  device().wake();
}

void detail::serve_key_trap() {
  if ((g_trap_pending.load() & kEndRequestBit) != 0) end_orderly();
  for (int n = 1; n <= kTrapKeys; ++n) {
    const std::uint16_t bit = trap_bit(n);
    TrapRoutine routine = g_routines[static_cast<std::size_t>(n - 1)];
    // A trap that is pending but not armed, or has no routine, keeps its bit and does not hold up
    // the keys after it.
    if ((g_trap_pending.load() & bit) == 0 || (g_armed.load() & bit) == 0 || routine == nullptr) continue;
    // Cleared before the routine runs, so that a press during it sets the bit anew. Disarming
    // keeps a check_key_trap inside the routine from starting the same trap again.
    g_trap_pending.fetch_and(~static_cast<std::uint32_t>(bit));
    g_armed.fetch_and(static_cast<std::uint16_t>(~bit));
    g_running.fetch_or(bit);
    routine();
    g_running.fetch_and(static_cast<std::uint16_t>(~bit));
    g_armed.fetch_or(bit);
    // One trap per call, the lowest key number first; others stay pending for the next check.
    return;
  }
}

std::uint8_t read_keyboard_flags() {
  return g_flags.load();
}

void write_keyboard_flags(int flags) {
  if (flags < 0 || flags > 255) fail("write_keyboard_flags", "value " + std::to_string(flags) + " is outside 0..255");
  g_flags = static_cast<std::uint8_t>(flags);
}

}  // namespace console
