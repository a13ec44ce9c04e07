/*
 * Follows a client's WebSocket byte stream frame by frame, however the reads split it. feed()
 * alternates between gathering a header byte by byte and skipping payload, with all progress kept
 * in members between calls. header_done() sets up the payload state that payload() then counts
 * down. A violation stops the reading for good, and later calls just report it again.
 */
#include "platform/net/relay_frame_check.hpp"

#include <algorithm>
#include <string_view>

namespace platform::net {
namespace {

constexpr std::uint8_t kClose = 0x8;

std::size_t header_length(const std::uint8_t* header) {
  // The low seven bits are the length itself up to 125; 126 and 127 announce 2 or 8 more length
  // bytes. With a mask the longest header is 2 + 8 + 4 = 14 bytes, which is what header_ holds.
  const std::uint8_t length = header[1] & 0x7f;
  const std::size_t extended = length == 126 ? 2 : length == 127 ? 8 : 0;
  return 2 + extended + ((header[1] & 0x80) != 0 ? 4 : 0);
}

}  // namespace

bool valid_close_code(std::uint16_t code) {
  if (code >= 3000 && code <= 4999) return true;  // for applications
  // 1004 is reserved, 1005, 1006 and 1015 are never sent, the rest is unassigned.
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014);
}

bool valid_websocket_key(std::string_view key) {
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // 16 bytes: 21 full characters, one holding the last 2 bits (the rest zero), and "==".
  if (key.size() != 24 || key.substr(22) != "==") return false;
  if (!std::all_of(key.begin(), key.begin() + 22,
                   [&](char c) { return kAlphabet.find(c) != std::string_view::npos; })) {
    return false;
  }
  // The last character's low four bits must be zero, which leaves only A, Q, g and w (indices 0,
  // 16, 32, 48).
  return kAlphabet.find(key[21]) % 16 == 0;
}

FrameCheck::Result FrameCheck::feed(std::span<const std::uint8_t> bytes) {
  Result result;
  while (!bytes.empty() && !failed_) {
    if (in_payload_) {
      const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(left_, bytes.size()));
      payload(bytes.first(taken));
      bytes = bytes.subspan(taken);
      continue;
    }
    header_[header_size_++] = bytes.front();
    bytes = bytes.subspan(1);
    // Two bytes must be in before the header's full length can be worked out.
    if (header_size_ >= 2 && header_size_ == header_length(header_.data())) header_done(result);
  }
  result.protocol_error = failed_;
  return result;
}

void FrameCheck::header_done(Result& result) {
  const std::uint8_t opcode = header_[0] & 0x0f;
  const std::uint8_t length = header_[1] & 0x7f;
  std::size_t at = 2;
  std::uint64_t size = length;
  if (length >= 126) {
    const std::size_t count = length == 126 ? 2 : 8;
    size = 0;
    for (std::size_t i = 0; i < count; ++i) size = size << 8 | header_[at + i];
    at += count;
    if (length == 127 && (size >> 63) != 0) failed_ = true;  // the length's top bit must be 0
  }
  if ((header_[1] & 0x80) != 0)
    std::copy_n(header_.begin() + static_cast<std::ptrdiff_t>(at), 4, mask_.begin());
  else
    mask_ = {};
  const bool control = (opcode & 0x8) != 0;
  if (control || size == 0) ++result.empty_frames;
  close_frame_ = opcode == kClose;
  // A close payload is empty or starts with a two-byte code, so one byte is half a code.
  if (close_frame_ && size == 1) failed_ = true;
  header_size_ = 0;
  offset_ = 0;
  left_ = size;
  in_payload_ = size > 0;
}

void FrameCheck::payload(std::span<const std::uint8_t> bytes) {
  // Only a close frame's first two bytes, its code, are looked at.
  for (std::size_t i = 0; close_frame_ && offset_ < 2 && i < bytes.size(); ++i, ++offset_) {
    // offset_ outlives the call, so a code split over two reads is still joined: 0x03 then 0xE8
    // gives 1000.
    close_code_[offset_] = bytes[i] ^ mask_[offset_];
    if (offset_ == 1 && !valid_close_code(static_cast<std::uint16_t>(close_code_[0] << 8 | close_code_[1]))) {
      failed_ = true;
    }
  }
  left_ -= bytes.size();
  if (left_ == 0) in_payload_ = false;
}

}  // namespace platform::net
