/*
 * Wraps the whole request to the terminal's width first; only if that gives more lines than `rows`
 * is the size alone wrapped and returned in its place.
 */
#include "platform/terminal/size_request.hpp"

#include <algorithm>
#include <string_view>

namespace platform {
namespace {

// The words over lines of at most `columns` characters.
std::vector<std::wstring> wrapped(const std::vector<std::wstring>& words, int columns) {
  // At least 1: with a width of 0 the loop that breaks long words would cut off empty pieces for
  // ever.
  const auto width = static_cast<std::size_t>(std::max(columns, 1));
  std::vector<std::wstring> lines;
  std::wstring line;
  for (std::wstring_view word : words) {
    if (!line.empty() && line.size() + 1 + word.size() <= width) {
      line.append(L" ").append(word);
      continue;
    }
    if (!line.empty()) lines.push_back(line);
    line.clear();
    // At width 5 "vergroessern" gives the lines "vergr" and "oesse"; the rest, "rn", opens a line
    // that later words may join.
    while (word.size() > width) {
      lines.emplace_back(word.substr(0, width));
      word.remove_prefix(width);
    }
    line = word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

std::vector<std::wstring> size_request(int wanted_rows, bool umlauts, int rows, int columns) {
  // The size stays one piece wherever it fits.
  const std::wstring size = L"80 x " + std::to_wstring(wanted_rows);
  std::vector<std::wstring> lines =
      wrapped({L"Flammikorn:", L"bitte", L"das", L"Terminal", L"auf", size, umlauts ? L"vergrößern" : L"vergroessern"},
              columns);
  if (static_cast<int>(lines.size()) <= rows) return lines;
  return wrapped({size}, columns);
}

}  // namespace platform
