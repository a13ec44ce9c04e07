#include "platform/terminal/terminal_replies.hpp"

#include <charconv>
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
  return private_mark == '?' && final_byte == 'S';  // sixel size unknown: not a key either
}

}  // namespace

TerminalReplies read_replies(std::string_view bytes) {
  TerminalReplies replies;
  std::size_t i = 0;
  while (i < bytes.size()) {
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
