#include "platform/headless/frame_runs.hpp"

#include <bit>
#include <cstring>

namespace platform {

namespace {

// A run: its value, then its length in 7-bit groups, the lowest first.
void put_run(std::string& runs, std::uint8_t value, std::size_t count) {
  char run[1 + (sizeof count * 8 + 6) / 7];
  std::size_t size = 0;
  run[size++] = static_cast<char>(value);
  for (; count >= 0x80; count >>= 7) run[size++] = static_cast<char>(0x80 | (count & 0x7F));
  run[size++] = static_cast<char>(count);
  runs.append(run, size);
}

using Word = std::uint64_t;
constexpr std::size_t kWordBytes = sizeof(Word);
constexpr Word kEveryByte = 0x0101010101010101;

Word word_at(const std::uint8_t* bytes) {
  Word w;
  std::memcpy(&w, bytes, sizeof w);
  return w;
}

// Of the bytes of a word as they lie in memory, the first that is not zero.
std::size_t first_set_byte(Word w) {
  if constexpr (std::endian::native == std::endian::little) return static_cast<std::size_t>(std::countr_zero(w)) / 8;
  return static_cast<std::size_t>(std::countl_zero(w)) / 8;
}

// Where the run of `value` from `x` on ends in `row`, found eight pixels at a time.
std::size_t run_end(const std::uint8_t* row, std::size_t x, std::size_t width, std::uint8_t value) {
  const Word same = value * kEveryByte;
  for (; x + kWordBytes <= width; x += kWordBytes) {
    const Word differs = word_at(row + x) ^ same;
    if (differs != 0) return x + first_set_byte(differs);
  }
  while (x < width && row[x] == value) ++x;
  return x;
}

}  // namespace

void FrameRuns::append(std::string& runs, const Geometry& geometry, const Indices& picture, const Indices* before,
                       const Rect& rect) {
  if (rect.empty()) return;
  const auto width = static_cast<std::size_t>(rect.width);
  now_.resize(width);
  under_.resize(width);
  marked_.resize(width);
  std::uint8_t value = 0;
  std::size_t count = 0;  // of the run not yet put
  for (int y = 0; y < rect.height; ++y) {
    const std::uint8_t* row = geometry.row_in(picture, rect.y + y, rect.x, rect.width, now_.data());
    if (before != nullptr) {
      const std::uint8_t* under = geometry.row_in(*before, rect.y + y, rect.x, rect.width, under_.data());
      for (std::size_t x = 0; x < width; ++x) marked_[x] = row[x] == under[x] ? kUnchanged : row[x];
      row = marked_.data();
    }
    if (count == 0) value = row[0];
    for (std::size_t x = 0;;) {
      const std::size_t end = run_end(row, x, width, value);
      count += end - x;
      if (end == width) break;
      put_run(runs, value, count);
      value = row[end];
      count = 0;
      x = end;
    }
  }
  put_run(runs, value, count);
}

}  // namespace platform
