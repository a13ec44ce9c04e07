/*
 * Compares two pictures cell row by cell row and turns the differences into rectangles to draw
 * again. changed_areas() gathers nearby changed rows into a run, widening its columns as it goes,
 * and close_run() rounds the run out to cells and sixel bands. starts_new_screen() weighs the
 * resulting areas against the whole picture.
 */
#include "platform/terminal/sixel_changes.hpp"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

constexpr int kBand = 6;       // pixel rows of one sixel band
constexpr int kJoinedGap = 2;  // cell rows between two changed runs that still make one area

// The changed pixel columns of one run of pixel rows, as [first, last], or first > last for none.
void changed_columns(const std::uint32_t* shown, const std::uint32_t* next, int width, int rows, int& first,
                     int& last) {
  for (int y = 0; y < rows; ++y) {
    const std::uint32_t* a = shown + static_cast<std::ptrdiff_t>(y) * width;
    const std::uint32_t* b = next + static_cast<std::ptrdiff_t>(y) * width;
    if (std::memcmp(a, b, static_cast<std::size_t>(width) * sizeof *a) == 0) continue;
    // memcmp found a difference in this row, so both scans stop inside it without a bounds check.
    int left = 0;
    while (a[left] == b[left]) ++left;
    int right = width - 1;
    while (a[right] == b[right]) --right;
    first = std::min(first, left);
    last = std::max(last, right);
  }
}

}  // namespace

std::vector<SixelArea> changed_areas(std::span<const std::uint32_t> shown, std::span<const std::uint32_t> next,
                                     int width, int height, int cell_width, int cell_height) {
  std::vector<SixelArea> areas;
  const int cell_rows = (height + cell_height - 1) / cell_height;
  int run_start = -1, run_end = -1, first = width, last = -1;
  const auto close_run = [&] {
    if (run_start < 0) return;
    // With cells 10 wide, changed columns 13 to 25 widen to the span from 10 up to 30.
    const int left = first / cell_width * cell_width;
    const int right = std::min(width, (last / cell_width + 1) * cell_width);
    const int top = run_start * cell_height;
    const int bottom = std::min(height, (run_end + 1) * cell_height);
    // Rounded up to whole bands unless the picture ends first: one cell row of 20 pixels gives (20
    // + 5) / 6 * 6 = 24.
    const int banded = std::min(height - top, (bottom - top + kBand - 1) / kBand * kBand);
    areas.push_back(SixelArea{left, top, right - left, banded});
    run_start = -1;
    first = width;
    last = -1;
  };
  for (int row = 0; row < cell_rows; ++row) {
    const int y = row * cell_height;
    int row_first = width, row_last = -1;
    const std::size_t offset = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    changed_columns(shown.data() + offset, next.data() + offset, width, std::min(cell_height, height - y), row_first,
                    row_last);
    if (row_last < 0) continue;
    // Changed rows 3 and 5 stay one area; 3 and 6 make two.
    if (run_start >= 0 && row - run_end > kJoinedGap) close_run();
    if (run_start < 0) run_start = row;
    run_end = row;
    first = std::min(first, row_first);
    last = std::max(last, row_last);
  }
  // The last run has no later row to close it.
  close_run();
  return areas;
}

bool starts_new_screen(const std::vector<SixelArea>& areas, const SixelPlacement& placement) {
  long covered = 0;
  for (const SixelArea& area : areas) covered += static_cast<long>(area.width) * area.height;
  // True from a quarter of the picture on: for 640 x 480, from 76800 pixels.
  return 4 * covered >= static_cast<long>(placement.width) * placement.height;
}

}  // namespace platform
