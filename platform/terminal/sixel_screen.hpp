#pragma once
// What the terminal device keeps of its sixel picture.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/screen.hpp"
#include "platform/realtime/picture_enlargement.hpp"
#include "platform/terminal/sixel_link.hpp"
#include "platform/terminal/sixel_palette.hpp"
#include "platform/terminal/sixel_picture.hpp"

namespace platform {

// Below this speed the link cannot bring a move's picture (a kilobyte or
// so) in about a second: blocks instead, which need a tenth of it.
inline constexpr double kSlowestLink = 1000;  // bytes a second

// A picture whose pixels would take longer than this over the link goes
// as characters first, and so does a frame that changes a quarter of the
// picture or more where a whole screen's pixels would (a new screen: its
// first frame, often the cleared screen, is cheap as pixels, but its text
// would wait behind them). The pixels follow once the link has been free
// for kQuietBeforePixels, kBandRows cell rows at a time, each piece of a
// band at most kBandSeconds long, so that a key typed meanwhile waits for
// no more than that.
inline constexpr double kPictureSeconds = 1.0;
inline constexpr std::chrono::milliseconds kQuietBeforePixels{500};
inline constexpr int kBandRows = 1;
inline constexpr double kBandSeconds = 0.3;
// What a screen of characters may take at most (colours changing at every cell).
inline constexpr std::size_t kCharactersAllowance = 16384;

// How long answers to the start-up questions are still taken (a link with
// much latency brings them late).
inline constexpr int kLateAnswerMs = 5000;

struct SixelScreen {
  int cell_width = 0;
  int cell_height = 0;
  int limit_width = 0;  // the largest image the terminal takes, or 0
  int limit_height = 0;
  SixelPlacement placement;
  bool shown = false;  // whether `indices` is on the screen at `placement`, as `sent`
  std::array<std::uint8_t, console::kScreenWidth * console::kScreenHeight> indices{};
  std::array<std::uint8_t, console::kScreenWidth * console::kScreenHeight> next{};
  int registers = 16;  // the terminal's colour registers: 256 and more get the smooth enlargement
  std::vector<std::uint8_t> enlarged;  // nearest pixels, or the registers of the smooth one
  std::vector<std::uint8_t> canvas;    // what goes: the picture in its margin
  std::vector<PackedRgb> smooth;
  std::vector<PackedRgb> rgb;   // the canvas's colours
  std::vector<PackedRgb> sent;  // the canvas the terminal was sent last
  SixelColours colours;
  std::string encoded;
  std::size_t whole_bytes = 0;  // of the last whole picture encoded: what a new screen costs in pixels
  SixelLink link;
};

}  // namespace platform
