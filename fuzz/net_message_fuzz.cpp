// The network game's messages: any bytes are one message or none, and what
// parses formats back to text that parses to the same message.
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/net/message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::net;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto message = parse_message(text);
  if (!message) return 0;
  if (text.size() > kMaxMessageBytes) std::abort();
  const std::string formatted = format_message(*message);
  if (formatted.size() > kMaxMessageBytes) std::abort();
  const auto again = parse_message(formatted);
  if (!again || again->index() != message->index() || format_message(*again) != formatted) std::abort();
  return 0;
}
