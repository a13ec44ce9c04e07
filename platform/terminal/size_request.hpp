#pragma once
// The request to enlarge a terminal too small for the picture, in lines that
// fit the terminal's width: words wrapped, a word wider than the terminal
// broken, and only the size left when the whole request has too few rows.
#include <string>
#include <vector>

namespace platform {

// `wanted_rows` is 24 or 25; `umlauts`: whether the terminal can show ö and ß.
std::vector<std::wstring> size_request(int wanted_rows, bool umlauts, int rows, int columns);

}  // namespace platform
