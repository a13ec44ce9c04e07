#include "console/number_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace console {
namespace {

// The exact decimal digits of a float's magnitude, the point after the first
// `point` of them (before them if it is 0 or less). A float is m * 2^e with
// m below 2^24 and e from -149 to 104: at most 39 digits before the point and
// 149 after it, of which at most 112 are significant.
struct Digits {
  char digit[128];
  int count = 0;
  int point = 0;

  [[nodiscard]] char at(int i) const { return i >= 0 && i < count ? digit[i] : '0'; }

  // Keeps the first `keep` digits, rounded to the nearest, halves to even.
  void round_to(int keep) {
    if (keep >= count) return;
    if (keep < 0) {  // the first dropped digit is a zero before the first one
      count = 0;
      return;
    }
    const char first = digit[keep];
    const bool rest = std::any_of(digit + keep + 1, digit + count, [](char c) { return c != '0'; });
    const bool odd = keep > 0 && (digit[keep - 1] - '0') % 2 == 1;
    count = keep;
    if (first < '5' || (first == '5' && !rest && !odd)) return;
    int i = keep - 1;
    for (; i >= 0 && digit[i] == '9'; --i) digit[i] = '0';
    if (i >= 0) {
      ++digit[i];
      return;
    }
    std::copy_backward(digit, digit + count, digit + count + 1);  // 9.99 became 10.00
    digit[0] = '1';
    ++count;
    ++point;
  }
};

Digits exact_digits(float magnitude) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &magnitude, sizeof bits);
  const int biased = static_cast<int>(bits >> 23 & 0xFF);
  const std::uint32_t mantissa = (bits & 0x7FFFFF) | (biased == 0 ? 0 : 0x800000);
  const int exponent = std::max(biased, 1) - 150;
  Digits d;
  if (mantissa == 0) {
    d.digit[d.count++] = '0';
    d.point = 1;
    return d;
  }
  // m * 2^e, or m * 5^-e / 10^-e, in words of nine digits, least significant first
  constexpr std::uint32_t kWordBase = 1'000'000'000;
  std::uint32_t words[14] = {mantissa};  // m < 10^9
  int used = 1;
  const auto multiply = [&](std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (int i = 0; i < used; ++i) {
      carry += static_cast<std::uint64_t>(words[i]) * factor;
      words[i] = static_cast<std::uint32_t>(carry % kWordBase);
      carry /= kWordBase;
    }
    if (carry != 0) words[used++] = static_cast<std::uint32_t>(carry);
  };
  for (int left = exponent; left > 0; left -= 29) multiply(1U << std::min(left, 29));
  for (int left = -exponent; left > 0; left -= 12) {
    std::uint32_t power = 1;
    for (int i = 0; i < std::min(left, 12); ++i) power *= 5;
    multiply(power);
  }
  char top[10];
  int top_count = 0;
  for (std::uint32_t w = words[used - 1]; w != 0 || top_count == 0; w /= 10) top[top_count++] = static_cast<char>('0' + w % 10);
  while (top_count > 0) d.digit[d.count++] = top[--top_count];
  for (int i = used - 2; i >= 0; --i) {
    for (std::uint32_t scale = kWordBase / 10; scale > 0; scale /= 10) {
      d.digit[d.count++] = static_cast<char>('0' + words[i] / scale % 10);
    }
  }
  d.point = d.count + std::min(exponent, 0);
  return d;
}

// NaN and the infinities as printf names them; false for a finite x.
template <typename Put>
bool not_finite(float x, Put put) {
  if (std::isfinite(x)) return false;
  if (std::signbit(x)) put('-');
  for (const char c : std::string_view(std::isnan(x) ? "nan" : "inf")) put(c);
  return true;
}

}  // namespace

NumberText NumberText::fixed(float x, int decimals) {
  NumberText t;
  const auto put = [&t](char c) { t.put(c); };
  decimals = std::clamp(decimals, 0, kMostDecimals);
  if (not_finite(x, put)) return t;
  if (std::signbit(x)) t.put('-');
  Digits d = exact_digits(std::fabs(x));
  d.round_to(d.point + decimals);
  if (d.point <= 0) t.put('0');
  for (int i = 0; i < d.point; ++i) t.put(d.at(i));
  if (decimals > 0) t.put('.');
  for (int i = d.point; i < d.point + decimals; ++i) t.put(d.at(i));
  return t;
}

NumberText NumberText::general(float x, int digits) {
  NumberText t;
  const auto put = [&t](char c) { t.put(c); };
  digits = std::clamp(digits, 1, kMostDigits);
  if (not_finite(x, put)) return t;
  if (std::signbit(x)) t.put('-');
  Digits d = exact_digits(std::fabs(x));
  d.round_to(digits);
  while (d.count > 0 && d.digit[d.count - 1] == '0') --d.count;  // no trailing zeros
  const int exponent = d.count == 0 ? 0 : d.point - 1;           // of the first digit, once rounded
  if (exponent < -4 || exponent >= digits) {
    t.put(d.at(0));
    if (d.count > 1) t.put('.');
    for (int i = 1; i < d.count; ++i) t.put(d.at(i));
    t.put('e');
    t.put(exponent < 0 ? '-' : '+');
    const int e = std::abs(exponent);  // below 100 for a float
    t.put(static_cast<char>('0' + e / 10));
    t.put(static_cast<char>('0' + e % 10));
    return t;
  }
  if (d.point <= 0) t.put('0');
  for (int i = 0; i < d.point; ++i) t.put(d.at(i));
  if (d.count > d.point) t.put('.');
  for (int i = std::min(d.point, 0); i < 0; ++i) t.put('0');
  for (int i = std::max(d.point, 0); i < d.count; ++i) t.put(d.at(i));
  return t;
}

std::string float_text(float x) {
  const NumberText text = NumberText::fixed(x, 6);
  return std::string(text.view());
}

}  // namespace console
