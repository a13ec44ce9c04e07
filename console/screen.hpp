#pragma once
// The emulated display: the 80 x 25 text mode (0) and the 640 x 350, 16-colour
// graphics mode (9) with its 80 x 25 grid of 8 x 14 text cells, the cursor,
// the text colour and the drawing operations the game is written against.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace console {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;
inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 350;
inline constexpr int kTextMode = 0;
inline constexpr int kGraphicsMode = 9;

// What a text cell last received. In the text mode `colour` is the PC's
// attribute byte (blink 128, background 16..112, foreground 0..15); in the
// graphics mode it is the glyph colour, and `graphics` says that a drawing
// operation has touched the cell since it was last printed (the text shadow).
struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t colour = 7;
  bool graphics = false;
};

// A copy of everything a device shows, taken at one moment.
struct ScreenPicture {
  int mode = kTextMode;
  int cursor_row = 1;
  int cursor_column = 1;
  int text_colour = 7;  // as last set: 0..31 in the text mode, 0..15 in the graphics mode
  std::array<Cell, kRows * kColumns> cells{};
  std::array<std::uint8_t, kScreenWidth * kScreenHeight> pixels{};  // graphics mode only
  std::uint64_t generation = 0;

  const Cell& cell(int row, int column) const {
    return cells[static_cast<std::size_t>((row - 1) * kColumns + (column - 1))];
  }
  std::uint8_t pixel(int x, int y) const { return pixels[static_cast<std::size_t>(y * kScreenWidth + x)]; }
};

// A captured block: a 16-bit width, a 16-bit height, then for each pixel row
// four runs of ceil(w / 8) bytes, one per bit plane (bit values 8, 4, 2, 1).
using BlockBuffer = std::span<std::uint8_t>;
constexpr std::size_t block_buffer_bytes(int width, int height) {
  return 4 + 4 * static_cast<std::size_t>(height) * static_cast<std::size_t>((width + 7) / 8);
}

void set_screen_mode(int mode);
void clear_screen();
void set_text_colour(float colour);
void hide_key_line();
void move_cursor(int row, int column);
void print_text(std::string_view text);
void new_line();
void print_number(float x);
void print_formatted(std::string_view format, float x);
void fill_box(float x1, float y1, float x2, float y2, float colour);
void plot_point(float x, float y, float colour);
void capture_block(float x1, float y1, float x2, float y2, BlockBuffer buffer);
void put_block_xor(float x, float y, BlockBuffer buffer);

// For devices and tests.
void reset_screen(int mode);
void copy_screen(ScreenPicture& out);
// Has `read` look at the screen itself, under its lock: for a device that
// takes a little of it quickly, so that it needs no copy of the pixels.
void read_screen(void (*read)(const ScreenPicture& picture, void* context), void* context);
template <typename Read>
void read_screen(Read& read) {
  read_screen([](const ScreenPicture& picture, void* context) { (*static_cast<Read*>(context))(picture); }, &read);
}
std::uint64_t screen_generation();
int screen_mode();

// Colour indices of the whole picture as the monitor shows it; text mode
// cells are drawn with the same glyphs, blinking ones only when `blink_on`.
void render_pixels(const ScreenPicture& picture, bool blink_on,
                   std::span<std::uint8_t, kScreenWidth * kScreenHeight> out);

}  // namespace console
