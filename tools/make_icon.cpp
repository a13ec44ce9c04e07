// Build-time icon maker: plays the game headless up to its board, takes three
// of its sticks as the PC's monitor shows them (EGA pixels are taller than
// wide) and writes them as square RGBA PNG icons, black made transparent.
// A maskable icon (home screens cut it to any shape) keeps its black and
// puts the sticks inside the middle circle of four fifths of its side.
//
//   make_icon [--maskable] OUTPUT_DIR SIZE...   writes OUTPUT_DIR/SIZE.png for each size
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys.hpp"
#include "console/palette.hpp"
#include "console/screen.hpp"
#include "game/flow.hpp"
#include "platform/headless/headless_device.hpp"
#include "platform/headless/recording.hpp"

namespace {

using console::kScreenHeight;
using console::kScreenWidth;
using Pixels = std::array<std::uint8_t, kScreenWidth * kScreenHeight>;

// The first three sticks of the board, heads included.
constexpr int kLeft = 38, kTop = 102, kWidth = 48, kHeight = 76;
// One EGA pixel on a 4:3 monitor: 350 rows fill three quarters of 640 columns' width.
constexpr double kPixelAspect = (4.0 / 3.0) * kScreenHeight / kScreenWidth;
constexpr int kSamples = 8;  // per output pixel and direction

std::unique_ptr<Pixels> board_picture() {
  std::vector<platform::ScriptEvent> script(1);
  script[0].press = *console::character_key('J');
  platform::HeadlessDevice device(std::move(script));
  device.attach(0);
  try {
    game::run_game();
  } catch (const platform::HeadlessDevice::ScriptDone&) {
  }
  auto screen = std::make_unique<console::ScreenPicture>();
  console::copy_screen(*screen);
  auto pixels = std::make_unique<Pixels>();
  console::render_pixels(*screen, true, *pixels);
  return pixels;
}

std::vector<std::uint8_t> icon(const Pixels& pixels, int size, bool maskable) {
  const double shown_height = kHeight / kPixelAspect;
  const double side = maskable ? std::hypot(kWidth, shown_height) / 0.8
                               : 1.1 * std::max<double>(kWidth, shown_height);  // a little room around the sticks
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
  for (int v = 0; v < size; ++v) {
    for (int u = 0; u < size; ++u) {
      int lit = 0;
      std::array<int, 3> sum{};
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double x = (u + (sx + 0.5) / kSamples) * side / size - (side - kWidth) / 2;
          const double y = ((v + (sy + 0.5) / kSamples) * side / size - (side - shown_height) / 2) * kPixelAspect;
          if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) continue;
          const std::uint8_t index =
              pixels[static_cast<std::size_t>((kTop + static_cast<int>(y)) * kScreenWidth + kLeft + static_cast<int>(x))];
          if (index == 0) continue;
          const console::Rgb c = console::kPalette[index];
          sum[0] += c.r;
          sum[1] += c.g;
          sum[2] += c.b;
          ++lit;
        }
      }
      std::uint8_t* out = &rgba[(static_cast<std::size_t>(v) * size + u) * 4];
      for (int k = 0; k < 3; ++k) out[k] = lit == 0 ? 0 : static_cast<std::uint8_t>(sum[k] / lit);
      out[3] = maskable ? std::uint8_t{255} : static_cast<std::uint8_t>(255 * lit / (kSamples * kSamples));
      if (maskable) {
        for (int k = 0; k < 3; ++k) out[k] = static_cast<std::uint8_t>(out[k] * lit / (kSamples * kSamples));
      }
    }
  }
  return rgba;
}

}  // namespace

int main(int argc, char** argv) {
  const bool maskable = argc > 1 && std::string_view(argv[1]) == "--maskable";
  const int first = maskable ? 2 : 1;
  if (argc < first + 2) {
    std::cerr << "usage: make_icon [--maskable] OUTPUT_DIR SIZE...\n";
    return 2;
  }
  const auto pixels = board_picture();
  for (int i = first + 1; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size < 8 || size > 1024) {
      std::cerr << "make_icon: bad size " << argv[i] << "\n";
      return 2;
    }
    const std::string path = std::string(argv[first]) + "/" + argv[i] + ".png";
    if (!platform::write_rgba_png(path, size, size, icon(*pixels, size, maskable)).empty()) {
      std::cerr << "make_icon: cannot write " << path << "\n";
      return 1;
    }
  }
  return 0;
}
