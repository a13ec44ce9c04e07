#pragma once
// The keys a network game's console got, as a script that flammikorn-replay
// --script plays to the same game.
#include <cstdint>
#include <string>

#include "console/keys.hpp"

namespace app {

class StreamRecord {
 public:
  explicit StreamRecord(std::uint8_t flags) {
    if (flags != 0) text_ = "flags:" + std::to_string(flags) + "\n";
  }
  // `delay_ms` after the key before it; 0 for the next empty poll.
  void add(const console::KeyPress& press, std::uint32_t delay_ms) {
    if (delay_ms != 0) text_ += "+" + std::to_string(delay_ms) + " ";
    const auto name = console::key_name(press);
    text_ += (name ? *name : "# a key without a name") + std::string("\n");
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace app
