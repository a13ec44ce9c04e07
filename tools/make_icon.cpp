// Build-time icon maker: plays the game headless up to its board, traces
// three of its sticks as the PC's monitor shows them (EGA pixels are taller
// than wide) and draws them as square RGBA PNG icons and an SVG image.
//
// A maskable icon (home screens cut it to any shape) keeps its black and puts
// the sticks inside the middle circle of four fifths of its side.
//
//   make_icon OUTPUT_DIR SIZE...             writes OUTPUT_DIR/SIZE.png for each size, and OUTPUT_DIR/scalable.svg
//   make_icon --maskable OUTPUT_DIR SIZE...  writes OUTPUT_DIR/SIZE.png, maskable, for each size
//   make_icon --table SIZE FILE              writes one size as a C++ table, for the window's icon
#include <array>
#include <cstdlib>
#include <fstream>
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
#include "tools/icon_art.hpp"

namespace {

using console::kScreenHeight;
using console::kScreenWidth;

// Around the first three sticks of the board, heads included.
constexpr int kLeft = 38, kTop = 102, kWidth = 48, kHeight = 76;
// One EGA pixel on a 4:3 monitor: 350 rows fill three quarters of 640 columns' width.
constexpr double kPixelAspect = (4.0 / 3.0) * kScreenHeight / kScreenWidth;

icon_art::Drawing board_sticks() {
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
  auto pixels = std::make_unique<std::array<std::uint8_t, kScreenWidth * kScreenHeight>>();
  console::render_pixels(*screen, true, *pixels);
  std::array<icon_art::Colour, console::kPalette.size()> palette;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    palette[i] = {console::kPalette[i].r, console::kPalette[i].g, console::kPalette[i].b};
  }
  return icon_art::trace(*pixels, kScreenWidth, kLeft, kTop, kWidth, kHeight, kPixelAspect, palette);
}

bool write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out.flush());
}

// The icon as RGBA bytes in a C++ source the SDL device compiles in.
std::string table(int size, const std::vector<std::uint8_t>& rgba) {
  std::string text = "// Made by make_icon: the window's icon, " + std::to_string(size) + " x " +
                     std::to_string(size) + " RGBA.\n#include \"platform/sdl/window_icon.hpp\"\n\n" +
                     "namespace platform {\n\nextern const int kWindowIconSize = " + std::to_string(size) +
                     ";\nextern const unsigned char kWindowIconRgba[] = {";
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    text += (i % 16 == 0 ? "\n    " : " ") + std::to_string(rgba[i]) + ",";
  }
  return text + "\n};\n\n}  // namespace platform\n";
}

int size_of(std::string_view text) {
  const int size = std::atoi(std::string(text).c_str());
  return size >= 8 && size <= 1024 ? size : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? std::string_view(argv[1]) : std::string_view();
  const bool as_table = mode == "--table";
  const bool maskable = mode == "--maskable";
  const int first = maskable ? 2 : 1;
  if (argc < first + 2 || (as_table && (argc != 4 || size_of(argv[2]) == 0))) {
    std::cerr << "usage: make_icon [--maskable] OUTPUT_DIR SIZE... | make_icon --table SIZE FILE\n";
    return 2;
  }
  const icon_art::Drawing sticks = board_sticks();
  if (as_table) {
    const int size = size_of(argv[2]);
    if (!write_text(argv[3], table(size, icon_art::icon(sticks, size)))) {
      std::cerr << "make_icon: cannot write " << argv[3] << "\n";
      return 1;
    }
    return 0;
  }
  for (int i = first + 1; i < argc; ++i) {
    const int size = size_of(argv[i]);
    if (size == 0) {
      std::cerr << "make_icon: bad size " << argv[i] << "\n";
      return 2;
    }
    const std::string path = std::string(argv[first]) + "/" + argv[i] + ".png";
    const auto rgba = maskable ? icon_art::maskable_icon(sticks, size) : icon_art::icon(sticks, size);
    if (!platform::write_rgba_png(path, size, size, rgba).empty()) {
      std::cerr << "make_icon: cannot write " << path << "\n";
      return 1;
    }
  }
  if (maskable) return 0;
  const std::string path = std::string(argv[1]) + "/scalable.svg";
  if (!write_text(path, icon_art::svg(sticks))) {
    std::cerr << "make_icon: cannot write " << path << "\n";
    return 1;
  }
  return 0;
}
