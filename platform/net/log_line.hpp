#pragma once
// One line of the network game's log, made of its parts one after another
// (text and whole numbers, a hash as 16 hex digits), on the stack and without
// printf, which would be the largest part of the web page's code; a part
// beyond the line's room is cut.
#include <algorithm>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <string_view>

namespace platform::net {

// A hash in the log: 16 hex digits.
struct LogHash {
  std::uint64_t value;
};

class LogLine {
 public:
  void add(std::string_view text) {
    const std::size_t n = std::min(text.size(), sizeof text_ - size_);
    text.copy(text_ + size_, n);
    size_ += n;
  }
  void add(const char* text) { add(std::string_view(text)); }
  template <std::integral Number>
  void add(Number number) {
    char digits[24];
    add(std::string_view(digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, number).ptr - digits)));
  }
  void add(LogHash hash) {
    char digits[16];
    for (int i = 15; i >= 0; --i, hash.value >>= 4) digits[i] = "0123456789abcdef"[hash.value & 15];
    add(std::string_view(digits, sizeof digits));
  }
  [[nodiscard]] std::string_view view() const { return {text_, size_}; }

 private:
  char text_[240] = {};
  std::size_t size_ = 0;
};

}  // namespace platform::net
