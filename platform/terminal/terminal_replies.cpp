#include "platform/terminal/terminal_replies.hpp"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

namespace platform {
namespace {

std::vector<int> numbers(std::string_view parameters) {
  std::vector<int> out;
  while (true) {
    const std::size_t semicolon = parameters.find(';');
    const std::string_view part = parameters.substr(0, semicolon);
    int value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    out.push_back(error == std::errc() && end == part.data() + part.size() ? value : -1);
    if (semicolon == std::string_view::npos) return out;
    parameters.remove_prefix(semicolon + 1);
  }
}

// Takes in a reply to one of the questions; false for any other sequence.
bool take_reply(char private_mark, std::string_view parameters, char final_byte, TerminalReplies& replies) {
  const std::vector<int> p = numbers(parameters);
  if (private_mark == '?' && final_byte == 'c') {
    replies.answered = true;
    for (std::size_t i = 1; i < p.size(); ++i) replies.sixel = replies.sixel || p[i] == 4;
    return true;
  }
  if (private_mark == 0 && final_byte == 't' && p.size() == 3 && p[1] > 0 && p[2] > 0) {
    if (p[0] == 4) {
      replies.area_height = p[1];
      replies.area_width = p[2];
    } else if (p[0] == 6) {
      replies.cell_height = p[1];
      replies.cell_width = p[2];
    }
    return true;
  }
  if (private_mark == '?' && final_byte == 'S' && p.size() == 4 && p[0] == 2 && p[1] == 0 && p[2] > 0 &&
      p[3] > 0) {
    replies.sixel_width = p[2];
    replies.sixel_height = p[3];
    return true;
  }
  if (private_mark == '?' && final_byte == 'S' && p.size() == 3 && p[0] == 1 && p[1] == 0 && p[2] > 0) {
    replies.colour_registers = p[2];
    return true;
  }
  return private_mark == '?' && final_byte == 'S';  // sixel size unknown: not a key either
}

// Hex digits as the text they spell; empty for anything else.
std::string from_hex(std::string_view hex) {
  std::string text;
  if (hex.size() % 2 != 0) return text;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
    if (error != std::errc() || end != hex.data() + i + 2) return {};
    text += static_cast<char>(value);
  }
  return text;
}

// Takes in a device control string (XTGETTCAP's answer) or an operating
// system command (OSC 4's); anything else of the kind is dropped.
void take_string(char kind, std::string_view body, TerminalReplies& replies) {
  if (kind == 'P' && body.starts_with("1+r")) {
    const std::size_t equals = body.find('=');
    if (equals == std::string_view::npos) return;
    const std::string name = from_hex(body.substr(3, equals - 3));
    const std::string value = from_hex(body.substr(equals + 1));
    int colours = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), colours);
    if ((name == "Co" || name == "colors") && error == std::errc() && end == value.data() + value.size() &&
        colours > 0) {
      replies.colours = std::max(replies.colours, colours);
    }
  } else if (kind == ']' && body.starts_with("4;130;rgb:")) {
    replies.colours = std::max(replies.colours, 256);
  }
}

}  // namespace

TerminalReplies read_replies(std::string_view bytes) {
  TerminalReplies replies;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && (bytes[i + 1] == 'P' || bytes[i + 1] == ']')) {
      // Up to the string terminator (OSC may end with BEL instead).
      std::size_t end = i + 2;
      while (end < bytes.size() && bytes[end] != '\x1b' && !(bytes[i + 1] == ']' && bytes[end] == '\a')) ++end;
      if (end >= bytes.size() || (bytes[end] == '\x1b' && end + 1 >= bytes.size())) return replies;  // still coming
      const bool terminated = bytes[end] == '\a' || bytes[end + 1] == '\\';
      if (!terminated) {  // Alt+P or Alt+] typed, say: keys after all
        replies.typed += bytes.substr(i, end - i);
        i = end;
        continue;
      }
      take_string(bytes[i + 1], bytes.substr(i + 2, end - i - 2), replies);
      i = end + (bytes[end] == '\a' ? 1 : 2);
      continue;
    }
    if (bytes[i] != '\x1b' || i + 1 >= bytes.size() || bytes[i + 1] != '[') {
      replies.typed += bytes[i++];
      continue;
    }
    std::size_t end = i + 2;
    const char mark = end < bytes.size() && (bytes[end] == '?' || bytes[end] == '>') ? bytes[end++] : 0;
    const std::size_t parameters = end;
    while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) >= 0x20 &&
           static_cast<unsigned char>(bytes[end]) < 0x40) {
      ++end;
    }
    if (end >= bytes.size()) return replies;  // the rest is still coming
    const char final_byte = bytes[end];
    if (static_cast<unsigned char>(final_byte) < 0x40 || static_cast<unsigned char>(final_byte) > 0x7E) {
      replies.typed += bytes.substr(i, end - i);  // no sequence after all
      i = end;
      continue;
    }
    if (!take_reply(mark, bytes.substr(parameters, end - parameters), final_byte, replies)) {
      replies.typed += bytes.substr(i, end + 1 - i);  // a key typed meanwhile, cursor up say
    }
    i = end + 1;
  }
  return replies;
}

}  // namespace platform
