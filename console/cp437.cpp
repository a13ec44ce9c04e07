/*
 * Converts single characters between Unicode and code page 437 through the table kCp437ToUnicode,
 * by search one way and by index the other.
 */
#include "console/cp437.hpp"

namespace console {

std::optional<std::uint8_t> cp437_from_unicode(char32_t character) {
  // Codes below 128 are not searched, so ASCII and the symbols at 1 to 31 give nullopt.
  for (std::size_t code = 128; code < 256; ++code) {
    if (kCp437ToUnicode[code] == character) return static_cast<std::uint8_t>(code);
  }
  return std::nullopt;
}

std::size_t cp437_to_utf8(std::uint8_t code, char* out) {
  const char32_t cp = code == 0 ? U' ' : kCp437ToUnicode[code];
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  // Three bytes are enough, as the table holds nothing above 0xFFFF.
  out[0] = static_cast<char>(0xE0 | (cp >> 12));
  out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (cp & 0x3F));
  return 3;
}

}  // namespace console
