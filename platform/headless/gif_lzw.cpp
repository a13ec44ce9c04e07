#include "platform/headless/gif_lzw.hpp"

#include <algorithm>

namespace platform {

void GifLzw::begin(std::string& out) {
  out_ = &out;
  out.push_back(static_cast<char>(kMinimumCodeSize));
  current_ = -1;
  bits_ = 0;
  bit_count_ = 0;
  block_size_ = 0;
  reset_table();
  emit(kClear);
}

void GifLzw::reset_table() {
  // Only codes below the next one have successors: small images clear little.
  std::fill_n(next_.begin(), static_cast<std::size_t>(next_code_) * 16, std::uint16_t{0});
  next_code_ = kEnd + 1;
  code_size_ = kMinimumCodeSize + 1;
}

void GifLzw::put(const std::uint8_t* pixels, int count) {
  int i = 0;
  if (current_ < 0 && count > 0) current_ = pixels[i++];
  for (; i < count; ++i) {
    const std::uint8_t pixel = pixels[i];
    std::uint16_t& follows = next_[static_cast<std::size_t>(current_) * 16 + pixel];
    if (follows != 0) {
      current_ = follows;
      continue;
    }
    emit(current_);
    if (next_code_ > kLargestCode - 1) {
      // The table is full: start it afresh, as the reader will on the clear code.
      emit(kClear);
      reset_table();
    } else {
      follows = static_cast<std::uint16_t>(next_code_);
      // The reader, one code behind, widens its codes once the table reaches this size.
      if (next_code_ == 1 << code_size_) ++code_size_;
      ++next_code_;
    }
    current_ = pixel;
  }
}

void GifLzw::end() {
  if (current_ >= 0) emit(current_);
  emit(kEnd);
  if (bit_count_ > 0) {
    block_[static_cast<std::size_t>(++block_size_)] = static_cast<char>(bits_ & 0xFF);
    bits_ = 0;
    bit_count_ = 0;
  }
  flush_block();
  out_->push_back('\0');
}

void GifLzw::emit(int code) {
  bits_ |= static_cast<std::uint32_t>(code) << bit_count_;
  bit_count_ += code_size_;
  while (bit_count_ >= 8) {
    block_[static_cast<std::size_t>(++block_size_)] = static_cast<char>(bits_ & 0xFF);
    bits_ >>= 8;
    bit_count_ -= 8;
    if (block_size_ == 255) flush_block();
  }
}

void GifLzw::flush_block() {
  if (block_size_ == 0) return;
  block_[0] = static_cast<char>(block_size_);
  out_->append(block_.data(), static_cast<std::size_t>(block_size_) + 1);
  block_size_ = 0;
}

}  // namespace platform
