#pragma once
// The PC keyboard's typematic repeat: a held key repeats after 500 ms, then
// about 10.9 times a second, whatever repeat rate the desktop has set.
#include <cstdint>
#include <optional>

#include "console/input.hpp"

namespace platform {

class Typematic {
 public:
  static constexpr std::uint32_t kDelayMs = 500;
  static constexpr std::uint32_t kPeriodMs = 92;  // 10.9 per second

  // The key `id` went down at `now_ms`; it repeats until released.
  void press(int id, const console::KeyPress& key, std::uint32_t now_ms) { held_ = Held{id, key, now_ms + kDelayMs}; }
  void release(int id) {
    if (held_ && held_->id == id) held_.reset();
  }
  void release_all() { held_.reset(); }

  // When the next repeat is due, if a key is held.
  std::optional<std::uint32_t> next_due() const {
    if (!held_) return std::nullopt;
    return held_->next_ms;
  }

  // The repeat due at `now_ms`, if any; call until it gives none.
  std::optional<console::KeyPress> due(std::uint32_t now_ms) {
    if (!held_ || static_cast<std::int32_t>(now_ms - held_->next_ms) < 0) return std::nullopt;
    held_->next_ms += kPeriodMs;
    return held_->key;
  }

 private:
  struct Held {
    int id;
    console::KeyPress key;
    std::uint32_t next_ms;
  };
  std::optional<Held> held_;
};

}  // namespace platform
