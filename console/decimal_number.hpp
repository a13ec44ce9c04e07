#pragma once

#include <string_view>

namespace console {

// The double nearest to a decimal number "[+-]digits[.digits][e[+-]digits]"
// (or d for e),
// rounded as strtod rounds, for every value a float can hold: beyond 1e40 it is
// infinite and below 1e-60 zero, keeping the sign. Stays clear of the C
// library's reader, whose long double arithmetic is most of the web page's code.
double decimal_number(std::string_view text);

}  // namespace console
