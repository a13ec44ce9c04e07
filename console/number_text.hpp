#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace console {

// A float written as C's printf writes it with "%.Nf" or "%.Ng": from its
// exact decimal digits, rounded to the nearest, halves to even. Stays clear of
// the C library's printf, whose long double arithmetic was a tenth of the web
// page's code. Made on the stack, so printing a number allocates nothing.
class NumberText {
 public:
  static constexpr int kMostDecimals = 16;
  static constexpr int kMostDigits = 9;

  // "%.{decimals}f", decimals from 0 to kMostDecimals.
  static NumberText fixed(float x, int decimals);
  // "%.{digits}g", digits from 1 to kMostDigits.
  static NumberText general(float x, int digits);

  [[nodiscard]] std::string_view view() const& { return {text_, size_}; }
  std::string_view view() const&& = delete;  // the text would be gone

 private:
  void put(char c) { text_[size_++] = c; }

  // sign, 39 whole digits, the point and the decimals
  char text_[64] = {};
  std::size_t size_ = 0;
};

// As std::to_string writes a float ("%f"), for messages.
std::string float_text(float x);

}  // namespace console
