// The client frames the relay checks before Beast reads them.
#include "platform/net/relay_frame_check.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::net {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A masked client frame; `announced` is the length its header gives.
Bytes frame(std::uint8_t opcode, const Bytes& payload, bool fin = true, std::optional<std::uint64_t> announced = {}) {
  const std::uint64_t size = announced.value_or(payload.size());
  Bytes bytes{static_cast<std::uint8_t>((fin ? 0x80 : 0) | opcode)};
  if (announced || size > 65535) {
    bytes.push_back(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(size >> shift));
  } else if (size >= 126) {
    bytes.push_back(0x80 | 126);
    bytes.push_back(static_cast<std::uint8_t>(size >> 8));
    bytes.push_back(static_cast<std::uint8_t>(size));
  } else {
    bytes.push_back(static_cast<std::uint8_t>(0x80 | size));
  }
  const Bytes mask = {0x12, 0x34, 0x56, 0x78};
  bytes.insert(bytes.end(), mask.begin(), mask.end());
  for (std::size_t i = 0; i < payload.size(); ++i) bytes.push_back(payload[i] ^ mask[i % 4]);
  return bytes;
}

Bytes close_frame(std::uint16_t code) {
  return frame(0x8, {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)});
}

Bytes text(const std::string& message) {
  return frame(0x1, Bytes(message.begin(), message.end()));
}

struct Case {
  const char* name;
  Bytes bytes;
  bool protocol_error;
  std::size_t empty_frames;
};

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(FrameCheck, FindsWhatBeastLetsThrough) {
  const Case kCases[] = {
      {"messages", concat({text("host id 0"), text("key 1 0 3")}), false, 0},
      {"a 16-bit length", text(std::string(300, 'k')), false, 0},
      {"a 64-bit length with its top bit set", frame(0x1, {}, true, std::uint64_t{1} << 63), true, 0},
      {"a large 64-bit length is for Beast's cap", frame(0x1, {}, true, std::uint64_t{8} << 20), false, 0},
      {"close 1000", close_frame(1000), false, 1},
      {"close 4999", close_frame(4999), false, 1},
      {"close 5000", close_frame(5000), true, 1},
      {"close 1005", close_frame(1005), true, 1},
      {"close 1006", close_frame(1006), true, 1},
      {"close 1015", close_frame(1015), true, 1},
      {"close 999", close_frame(999), true, 1},
      {"a close without a code", frame(0x8, {}), false, 1},
      {"a close of one byte", frame(0x8, {0x03}), true, 1},
      {"pings and pongs", concat({frame(0x9, {1, 2}), frame(0xA, {}), frame(0x9, {})}), false, 3},
      {"empty fragments",
       concat({frame(0x1, {'h'}, false), frame(0x0, {}, false), frame(0x0, {}, false), frame(0x0, {'i'})}), false, 2},
  };
  for (const Case& c : kCases) {
    FrameCheck whole;
    const auto at_once = whole.feed(c.bytes);
    EXPECT_EQ(at_once.protocol_error, c.protocol_error) << c.name;
    EXPECT_EQ(at_once.empty_frames, c.empty_frames) << c.name;
    // Byte by byte, as TCP may deliver it.
    FrameCheck pieces;
    FrameCheck::Result total;
    for (const std::uint8_t byte : c.bytes) {
      const auto result = pieces.feed(std::span(&byte, 1));
      total.empty_frames += result.empty_frames;
      total.protocol_error = total.protocol_error || result.protocol_error;
    }
    EXPECT_EQ(total.protocol_error, c.protocol_error) << c.name << ", byte by byte";
    EXPECT_EQ(total.empty_frames, c.empty_frames) << c.name << ", byte by byte";
  }
}

TEST(FrameCheck, AKeyMustBeBase64OfSixteenBytes) {
  EXPECT_TRUE(valid_websocket_key("dGhlIHNhbXBsZSBub25jZQ=="));
  for (const char* key : {"", "AAAAAAAAAAA=", "dGhlIHNhbXBsZSBub25jZQ", "dGhlIHNhbXBsZSBub25jZQ===",
                          "dGhlIHNhbXBsZSBub25jZ!==", "dGhlIHNhbXBsZSBub25jZR==", "AAAAAAAAAAAAAAAAAAAAAAAAAAAA"}) {
    EXPECT_FALSE(valid_websocket_key(key)) << key;
  }
}

}  // namespace
}  // namespace platform::net
