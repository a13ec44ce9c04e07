#pragma once
// The client's WebSocket frames, read as they arrive and before Beast parses
// them, for what Beast lets through: a 64-bit length with its top bit set, a
// close code no endpoint may send, and frames that carry no message (control
// frames, empty fragments), which the relay counts against the message rate.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace platform::net {

class FrameCheck {
 public:
  struct Result {
    bool protocol_error = false;   // sticky: once wrong, nothing more is read
    std::size_t empty_frames = 0;  // control frames and empty fragments in these bytes
  };
  Result feed(std::span<const std::uint8_t> bytes);

 private:
  void header_done(Result& result);
  void payload(std::span<const std::uint8_t> bytes);

  std::array<std::uint8_t, 14> header_{};
  std::size_t header_size_ = 0;
  std::uint64_t left_ = 0;  // payload bytes of the current frame still to come
  bool in_payload_ = false;
  bool close_frame_ = false;
  std::array<std::uint8_t, 4> mask_{};
  std::uint64_t offset_ = 0;  // into the current payload
  std::array<std::uint8_t, 2> close_code_{};
  bool failed_ = false;
};

// Whether an endpoint may send `code` in a close frame.
bool valid_close_code(std::uint16_t code);

// Whether a Sec-WebSocket-Key is base64 of exactly 16 bytes.
bool valid_websocket_key(std::string_view key);

}  // namespace platform::net
