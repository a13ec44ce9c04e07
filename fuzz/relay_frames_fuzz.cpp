// The relay's own checks of what a stranger sends before any room sees it:
// WebSocket frames in pieces as TCP cuts them, forwarded-for headers and
// WebSocket keys. Checked: no crash, and the frame check's verdict does not
// depend on where the bytes were cut.
#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/relay_address.hpp"
#include "platform/net/relay_frame_check.hpp"

using namespace platform::net;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  FrameCheck whole;
  const FrameCheck::Result at_once = whole.feed(bytes);
  FrameCheck pieces;
  FrameCheck::Result total;
  // Cut where each byte's low bits say, so that every cut is reachable.
  for (std::size_t at = 0; at < size;) {
    const std::size_t piece = std::min<std::size_t>(size - at, 1 + data[at] % 7);
    const auto result = pieces.feed(bytes.subspan(at, piece));
    total.empty_frames += result.empty_frames;
    total.protocol_error = total.protocol_error || result.protocol_error;
    at += piece;
  }
  if (at_once.protocol_error != total.protocol_error) std::abort();
  if (!at_once.protocol_error && at_once.empty_frames != total.empty_frames) std::abort();

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  valid_websocket_key(text);
  limit_key(text);
  log_prefix(text);
  const std::vector<std::string> trusted = {"127.0.0.1", "::1"};
  const std::vector<std::string_view> headers = {text, text.substr(text.size() / 2)};
  if (const auto client = client_address("127.0.0.1", headers, trusted); client && !limit_key(*client)) std::abort();
  return 0;
}
