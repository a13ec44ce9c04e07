/*
 * Basic operations on texts as strings of bytes: making, upper-casing, joining, cutting and
 * comparing them, and reading numbers from them. They share no state and return new values.
 * Arguments outside a function's range go to fail, but number_value answers 0 for text without a
 * number.
 */
#include "console/text.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "console/decimal_number.hpp"
#include "console/errors.hpp"

namespace console {

Text char_text(int code) {
  if (code < 0 || code > 255) fail("char_text", "code " + std::to_string(code) + " is outside 0..255");
  return Text(1, static_cast<char>(code));
}

Text to_upper(std::string_view text) {
  Text out(text);
  for (char& ch : out) {
    // Only a to z change; accented letters and other bytes above 127 stay.
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return out;
}

float number_value(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  const std::size_t start = i;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0) ++i;
    return i - from;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t mantissa_digits = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa_digits += digits();
  }
  // Text such as "", "-" or "." has no digit and counts as 0. Anything after a number is ignored,
  // so "12AB" is 12.
  if (mantissa_digits == 0) return 0.0F;
  std::size_t end = i;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // The exponent counts only if it has digits: "12E+" ends before the E and reads as 12.
    if (digits() > 0) end = i;
  }
  // As BASIC reads it: the first 127 characters, 'D' for 'E'.
  const double value = decimal_number(text.substr(start, std::min<std::size_t>(end - start, 127)));
  constexpr double kLargest = std::numeric_limits<float>::max();
  // As fmax(-largest, fmin(largest, value)): not a number is the largest.
  return static_cast<float>(std::isnan(value) ? kLargest : std::clamp(value, -kLargest, kLargest));
}

int char_code(std::string_view text) {
  if (text.empty()) fail("char_code", "the text is empty");
  return static_cast<unsigned char>(text.front());
}

Text text_from(std::string_view text, int position) {
  if (position < 1) fail("text_from", "position " + std::to_string(position) + " is below 1");
  const auto from = static_cast<std::size_t>(position - 1);
  // In "ABC" position 3 gives "C", and 4 or more gives an empty text.
  return from >= text.size() ? Text() : Text(text.substr(from));
}

std::strong_ordering compare_text(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Compared unsigned, so that codes from 128 up sort after the letters even where char is
    // signed.
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x <=> y;
  }
  // With all shared bytes equal the shorter text comes first: "AB" is before "ABC".
  return a.size() <=> b.size();
}

Text join_text(std::string_view a, std::string_view b) {
  Text out(a);
  out.append(b);
  return out;
}

}  // namespace console
