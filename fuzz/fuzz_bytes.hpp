#pragma once
// Reads a fuzzer's bytes as the values a target needs; past the end every
// read gives zero, so that any input is a whole run.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace fuzz {

class FuzzBytes {
 public:
  FuzzBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return position_ >= size_; }
  std::uint8_t byte() { return empty() ? 0 : data_[position_++]; }

  // Small whole numbers mostly, now and then any float at all (NaN and infinities too).
  float number() {
    const std::uint8_t kind = byte();
    if (kind < 0xF0) return static_cast<float>(static_cast<int>(byte()) * (kind & 0x0F) - 64);
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits = bits << 8 | byte();
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

  // Small whole numbers mostly, now and then any int at all.
  int whole() {
    const std::uint8_t kind = byte();
    if (kind < 0xF0) return static_cast<int>(byte()) - 64;
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits = bits << 8 | byte();
    return static_cast<int>(bits);
  }

  std::string text(std::size_t longest) {
    std::string out;
    for (std::size_t n = byte() % (longest + 1); n > 0 && !empty(); --n) out.push_back(static_cast<char>(byte()));
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

}  // namespace fuzz
