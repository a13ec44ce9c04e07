/*
 * Turns decimal text into a double with whole-number arithmetic, so that nothing is rounded before
 * the last step. The scan gathers the digits in a Big and their scale in a power of ten; the value
 * is then numerator / denominator, both exact. Scaling by a power of two and a binary long
 * division give a quotient of 54 or 55 bits plus a remainder, which together decide the rounding.
 * Big's operations work in place on a fixed array, and bits carried past its top word are lost, so
 * the magnitude limits must come before the powers of ten.
 */
#include "console/decimal_number.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "console/exact_float.hpp"

namespace console {
namespace {

// An unsigned whole number of up to 1024 bits, least significant word first:
// room for 127 digits scaled by 2^60 or for 10^190, on the stack.
class Big {
 public:
  explicit Big(std::uint32_t value = 0) { words_[0] = value; }

  // Computes value * factor + addend in one pass. The carry cannot overflow: (2^32-1)^2 + (2^32-1)
  // is still below 2^64.
  void multiply_add(std::uint32_t factor, std::uint32_t addend) {
    std::uint64_t carry = addend;
    for (std::uint32_t& w : words_) {
      carry += static_cast<std::uint64_t>(w) * factor;
      w = static_cast<std::uint32_t>(carry);
      carry >>= 32;
    }
  }
  void shift_left(int bits) {
    for (; bits >= 32; bits -= 32) {
      // Runs from the top down so that each word is read before it is overwritten.
      for (std::size_t i = kWords - 1; i > 0; --i) words_[i] = words_[i - 1];
      words_[0] = 0;
    }
    // Needed, not just quicker: the next line would shift by 32 - 0, which is undefined for a
    // 32-bit word.
    if (bits == 0) return;
    for (std::size_t i = kWords - 1; i > 0; --i) words_[i] = (words_[i] << bits) | (words_[i - 1] >> (32 - bits));
    words_[0] <<= bits;
  }
  void halve() {
    for (std::size_t i = 0; i + 1 < kWords; ++i) words_[i] = (words_[i] >> 1) | (words_[i + 1] << 31);
    words_[kWords - 1] >>= 1;
  }
  [[nodiscard]] int bit_length() const {
    for (std::size_t i = kWords; i-- > 0;) {
      // __builtin_clz is undefined for 0, hence the test. For the value 5 it counts 29 zeros,
      // giving 0 + 32 - 29 = 3 bits.
      if (words_[i] != 0) return static_cast<int>(i * 32) + 32 - __builtin_clz(words_[i]);
    }
    return 0;
  }
  [[nodiscard]] bool at_least(const Big& other) const {
    for (std::size_t i = kWords; i-- > 0;) {
      if (words_[i] != other.words_[i]) return words_[i] > other.words_[i];
    }
    return true;
  }
  // Expects at_least(other). A word that goes below zero wraps in 64 bits, which sets bit 32 of d:
  // that is the borrow.
  void subtract(const Big& other) {
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < kWords; ++i) {
      const std::uint64_t d = static_cast<std::uint64_t>(words_[i]) - other.words_[i] - borrow;
      words_[i] = static_cast<std::uint32_t>(d);
      borrow = (d >> 32) & 1;
    }
  }
  [[nodiscard]] bool zero() const { return bit_length() == 0; }

 private:
  static constexpr std::size_t kWords = 32;
  std::array<std::uint32_t, kWords> words_{};
};

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

}  // namespace

double decimal_number(std::string_view text) {
  std::size_t i = 0;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const double sign = negative ? -1.0 : 1.0;
  // The digits without leading zeros, and the power of ten of the last one.
  Big digits;
  int count = 0;
  long exponent = 0;
  bool point = false;
  for (; i < text.size() && (is_digit(text[i]) || (text[i] == '.' && !point)); ++i) {
    if (text[i] == '.') {
      point = true;
      continue;
    }
    // Stands before the skipping of leading zeros, since those after the point count too: "0.05"
    // gives the digit 5 and exponent -2.
    if (point) --exponent;
    if (count == 0 && text[i] == '0') continue;
    digits.multiply_add(10, static_cast<std::uint32_t>(text[i] - '0'));
    ++count;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
    ++i;
    const bool down = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    long written = 0;
    // The cap keeps a long run of exponent digits from overflowing; with no digits at all the
    // exponent stays 0.
    for (; i < text.size() && is_digit(text[i]); ++i) written = std::min(written * 10 + (text[i] - '0'), 100000L);
    exponent += down ? -written : written;
  }
  // No digits and nothing but zeros both end here; "-0" keeps its sign as -0.0.
  if (count == 0) return sign * 0.0;
  // The value lies in [10^(magnitude-1), 10^magnitude).
  const long magnitude = count + exponent;
  if (magnitude > 40) return sign * std::numeric_limits<double>::infinity();
  if (magnitude < -60) return sign * 0.0;
  Big numerator = digits;
  Big denominator(1);
  for (long k = 0; k < exponent; ++k) numerator.multiply_add(10, 0);
  for (long k = 0; k < -exponent; ++k) denominator.multiply_add(10, 0);
  // Scale by 2^shift so that the quotient has 54 or 55 bits: 53 kept, one to round by.
  const int shift = 54 - (numerator.bit_length() - denominator.bit_length());
  if (shift > 0) numerator.shift_left(shift);
  if (shift < 0) denominator.shift_left(-shift);
  std::uint64_t quotient = 0;
  // Before each round the denominator is its scaled value times 2^bit. The last halving goes one
  // step too far, but the denominator is not used after it.
  denominator.shift_left(55);
  for (int bit = 55; bit >= 0; --bit) {
    quotient <<= 1;
    if (numerator.at_least(denominator)) {
      numerator.subtract(denominator);
      quotient |= 1;
    }
    denominator.halve();
  }
  bool sticky = !numerator.zero();
  int power = -shift;
  // Runs at most once, as the quotient is below 2^55. The bit it drops must live on in sticky, or
  // a value just above a tie would pass for a tie.
  while (quotient >= (std::uint64_t{1} << 54)) {
    sticky = sticky || (quotient & 1) != 0;
    quotient >>= 1;
    ++power;
  }
  const bool half = (quotient & 1) != 0;
  quotient >>= 1;
  ++power;
  // Ties go to the even quotient. Rounding up may reach 2^53, which a double still holds exactly.
  // For "5", shift is 52 and the quotient 5 * 2^52; two halvings leave 5 * 2^50 with power -50,
  // which is 5.
  if (half && (sticky || (quotient & 1) != 0)) ++quotient;
  return sign * times_power_of_two(static_cast<double>(quotient), power);
}

}  // namespace console
