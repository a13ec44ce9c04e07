#pragma once
// The keys a network game's console got, as a script that flammikorn-replay
// --script plays to the same game.
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/keys.hpp"

namespace app {

class StreamRecord {
 public:
  // Room for a long evening's keys, so that adding one on the game's thread takes no heap.
  static constexpr std::size_t kReserved = 256 * 1024;

  explicit StreamRecord(std::uint8_t flags) {
    text_.reserve(kReserved);
    if (flags != 0) {
      text_ += "flags:";
      append_number(flags);
      text_ += '\n';
    }
  }
  // `delay_ms` after the key before it; 0 for the next empty poll.
  void add(const console::KeyPress& press, std::uint32_t delay_ms) {
    if (delay_ms != 0) {
      text_ += '+';
      append_number(delay_ms);
      text_ += ' ';
    }
    const auto name = console::key_name(press);  // short enough to stay off the heap
    text_ += name ? std::string_view(*name) : std::string_view("# a key without a name");
    text_ += '\n';
  }
  const std::string& text() const { return text_; }

 private:
  void append_number(std::uint32_t value) {
    std::array<char, 12> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    text_.append(digits.data(), result.ptr);
  }

  std::string text_;
};

}  // namespace app
