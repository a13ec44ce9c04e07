#pragma once
// The LZW code of a GIF image of 16 colours (minimum code size 4), packed
// into the format's sub-blocks as it goes. Each code's successor for every
// colour is looked up directly, 16 to a code, instead of hashed: pictures
// of a few colours are long, and this is where writing a GIF spends its time.
#include <array>
#include <cstdint>
#include <string>

namespace platform {

class GifLzw {
 public:
  static constexpr int kMinimumCodeSize = 4;

  // Starts an image's data: its minimum code size, then the codes, into `out`.
  void begin(std::string& out);
  void put(const std::uint8_t* pixels, int count);  // colour indices 0..15
  // Ends the image's data with its end code and the empty sub-block.
  void end();

 private:
  static constexpr int kClear = 1 << kMinimumCodeSize;
  static constexpr int kEnd = kClear + 1;
  static constexpr int kLargestCode = 4095;

  void reset_table();
  void emit(int code);
  void flush_block();

  std::string* out_ = nullptr;
  std::array<std::uint16_t, (kLargestCode + 1) * 16> next_{};  // 0: none yet
  int current_ = -1;  // the code of the pixels read and not yet put out
  int next_code_ = kLargestCode + 1;  // so that the first reset clears the whole table
  int code_size_ = kMinimumCodeSize + 1;
  std::uint32_t bits_ = 0;
  int bit_count_ = 0;
  std::array<char, 256> block_{};  // the sub-block being filled: its size, then up to 255 bytes
  int block_size_ = 0;
};

}  // namespace platform
