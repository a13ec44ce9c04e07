// One sixel frame of the terminal device at 1320 x 990 (xterm at 220 x 80
// cells): the smooth enlargement and its registers (256 registers), the
// nearest-pixel one (16), the cells that changed after a move, and
// libsixel's encoding of such a change.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "console/screen.hpp"
#include "platform/realtime/picture_enlargement.hpp"
#include "platform/terminal/sixel_changes.hpp"
#include "platform/terminal/sixel_palette.hpp"
#include "platform/terminal/sixel_picture.hpp"

namespace {

constexpr int kWidth = 1320;
constexpr int kHeight = 990;

// Sticks of all colours on black: edges everywhere, as the board has them.
std::vector<std::uint8_t> board() {
  std::vector<std::uint8_t> picture(console::kScreenWidth * console::kScreenHeight, 0);
  for (int y = 0; y < console::kScreenHeight; ++y) {
    for (int x = 0; x < console::kScreenWidth; ++x) {
      // Sticks are 12 of every 16 columns wide and 60 of every 70 rows high, and the gaps keep
      // index 0. The colour is the column's number modulo 16: x = 35 lies in column 2 at offset 3,
      // so it gets colour 2. Columns 0 and 16 get 0 and so look like the background.
      if (x % 16 < 12 && y % 70 < 60) picture[static_cast<std::size_t>(y * console::kScreenWidth + x)] = (x / 16) % 16;
    }
  }
  return picture;
}

void BM_SmoothEnlargementWithRegisters(benchmark::State& state) {
  const std::vector<std::uint8_t> picture = board();
  // Both results outlive the loop, so storage they hold on to is not allocated again in each
  // round. The time covers the two steps together, as the registers are assigned from the enlarged
  // picture.
  std::vector<platform::PackedRgb> out;
  platform::SixelColours colours;
  for (auto _ : state) {
    platform::enlarge_smoothly(picture, kWidth, kHeight, out);
    platform::assign_registers(out, 256, colours);
    benchmark::DoNotOptimize(colours.indices.data());
  }
}
BENCHMARK(BM_SmoothEnlargementWithRegisters)->Unit(benchmark::kMillisecond);

void BM_NearestEnlargement(benchmark::State& state) {
  const std::vector<std::uint8_t> picture = board();
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    platform::enlarge(picture, kWidth, kHeight, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_NearestEnlargement)->Unit(benchmark::kMillisecond);

void BM_ChangedCellsAfterAMove(benchmark::State& state) {
  // The pictures differ in one block of 20 x 100 pixels, and neither is altered in the loop, so
  // each round finds the same change.
  std::vector<std::uint32_t> shown(static_cast<std::size_t>(kWidth) * kHeight, 0), next = shown;
  for (int y = 300; y < 400; ++y) {
    for (int x = 200; x < 220; ++x) next[static_cast<std::size_t>(y * kWidth + x)] = 0xAA5500;
  }
  for (auto _ : state) benchmark::DoNotOptimize(platform::changed_areas(shown, next, kWidth, kHeight, 6, 13));
}
BENCHMARK(BM_ChangedCellsAfterAMove)->Unit(benchmark::kMillisecond);

void BM_EncodeAStick(benchmark::State& state) {
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(kWidth) * kHeight, 0);
  for (int y = 300; y < 400; ++y) {
    for (int x = 200; x < 220; ++x) picture[static_cast<std::size_t>(y * kWidth + x)] = 6;
  }
  // The tile is the block above widened to whole cells of 6 x 13 pixels: 33 * 6 = 198 and 23 * 13
  // = 299. Its 24 x 104 pixels, 4 cells by 8, cover x 198 to 221 and y 299 to 402.
  const platform::SixelTile tile{198, 299, 24, 104, 23, 33};
  std::string out;
  for (auto _ : state) {
    // Emptied in each round, so that the size read after the loop is that of a single encoding.
    out.clear();
    platform::encode_sixel(picture, kWidth, tile, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_EncodeAStick)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
