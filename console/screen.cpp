/*
 * Holds the one picture of the emulated display and carries out text and drawing operations on it.
 * Drawing and printing check their arguments, then make their change through change_screen, which
 * locks the picture, counts the change and, once unlocked, tells the device and the watcher.
 * Printed text goes through print_bytes, which obeys control codes and hands the other bytes to
 * draw_glyph_locked at the cursor. In the graphics mode the pixels and the grid of text cells are
 * kept side by side, so a change to one has to be matched in the other. Devices read the result
 * under the same lock, and render_pixels turns a picture into colour indices.
 */
#include "console/screen.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "console/errors.hpp"
#include "console/exact_float.hpp"
#include "console/font.hpp"
#include "console/number_text.hpp"
#include "console/program.hpp"
#include "console/tone.hpp"
#include "console/watcher.hpp"

namespace console {
namespace {

// The mutex guards both other fields. It is not recursive, so code that holds it must not call a
// function here that takes it again.
struct ScreenState {
  std::mutex mutex;
  ScreenPicture picture;
  bool key_line_shown = false;
};

ScreenState& state() {
  // Made on the first call, so the order in which other files' globals are initialised does not
  // matter.
  static ScreenState s;
  return s;
}

// Takes no lock itself. The caller holds the mutex for as long as it uses the reference, and the
// same goes for cell_at and pixel_at.
ScreenPicture& pic() {
  return state().picture;
}

// Rows and columns count from 1: row 1, column 1 is index 0 and row 2, column 1 is index 80.
// Nothing is range-checked, so callers clip or check first.
Cell& cell_at(int row, int column) {
  return pic().cells[static_cast<std::size_t>((row - 1) * kColumns + (column - 1))];
}

// Pixels count from 0, unlike cells. The rows lie one after another, so a pointer to a row's first
// pixel serves for a whole run along that row.
std::uint8_t& pixel_at(int x, int y) {
  return pic().pixels[static_cast<std::size_t>(y * kScreenWidth + x)];
}

// Whole pixel coordinates and colours, halves to the even number.
int whole(const char* operation, float value) {
  // Converting a float that does not fit an int is undefined. The limit of 1e9 rules that out and
  // leaves room for later sums such as left + w - 1.
  if (!std::isfinite(value) || std::fabs(value) > 1e9F)
    fail(operation, "value " + float_text(value) + " is not a usable number");
  return static_cast<int>(nearest_even(static_cast<double>(value)));
}

int colour_arg(const char* operation, float value) {
  // Rounding comes before the range check, so 15.4 is taken as 15, while 15.5 becomes 16 and is
  // refused.
  const int colour = whole(operation, value);
  if (colour < 0 || colour > 15) fail(operation, "colour " + std::to_string(colour) + " is outside 0..15");
  return colour;
}

// Reads the mode, so it is called with the lock held; otherwise the mode could change between this
// check and the drawing.
void require_graphics(const char* operation) {
  if (pic().mode != kGraphicsMode) fail(operation, "needs the graphics mode 9, the screen is in mode 0");
}

void blank_text_cells(int first_row, int last_row, std::uint8_t attribute) {
  for (int row = first_row; row <= last_row; ++row) {
    for (int column = 1; column <= kColumns; ++column) cell_at(row, column) = Cell{' ', attribute, false};
  }
}

// The text mode's attribute byte for the colour in force (background 0).
std::uint8_t text_attribute() {
  const int c = pic().text_colour;
  // Colours 16..31 are the blinking forms of 0..15: 20 becomes 4 with bit 128 set, that is 132.
  return static_cast<std::uint8_t>(c >= 16 ? ((c - 16) | 0x80) : c);
}

// Leaves the mode and the text colour as they are. It neither locks nor counts the change, so form
// feed can use it in the middle of a printed text.
void clear_locked() {
  ScreenPicture& p = pic();
  if (p.mode == kTextMode) {
    blank_text_cells(1, kRows, text_attribute());
  } else {
    p.pixels.fill(0);
    p.cells.fill(Cell{' ', 0, false});
  }
  p.cursor_row = 1;
  p.cursor_column = 1;
}

void scroll_up_locked() {
  ScreenPicture& p = pic();
  if (p.mode == kTextMode) {
    // Rows 2..24 move up; row 25 stays, as it would under the soft-key line.
    std::copy(p.cells.begin() + kColumns, p.cells.begin() + 24 * kColumns, p.cells.begin());
    // The freed row takes the colour now in force, not the colour of the text that moved away.
    blank_text_cells(24, 24, text_attribute());
  } else {
    // One text row is 14 pixel rows. The target starts before the source, so std::copy handles the
    // overlap correctly.
    std::copy(p.pixels.begin() + 14 * kScreenWidth, p.pixels.end(), p.pixels.begin());
    std::fill(p.pixels.end() - 14 * kScreenWidth, p.pixels.end(), std::uint8_t{0});
    // The cells move along with the pixels, or the text shadow would describe the wrong rows. Here
    // all 25 rows take part, unlike in the text mode.
    std::copy(p.cells.begin() + kColumns, p.cells.end(), p.cells.begin());
    std::fill(p.cells.end() - kColumns, p.cells.end(), Cell{' ', 0, false});
  }
}

void new_line_locked() {
  ScreenPicture& p = pic();
  p.cursor_column = 1;
  // From row 24 or 25 the screen scrolls and the cursor ends on row 24. Row 25 is thus reached
  // only by moving the cursor there, not by a new line.
  if (p.cursor_row >= 24) {
    p.cursor_row = 24;
    scroll_up_locked();
  } else {
    ++p.cursor_row;
  }
}

// Byte k of entry b is 1 where bit 7 - k of b is set: one plane's byte
// spread over the eight pixels it covers, in memory order.
const std::array<std::uint64_t, 256> kSpreadBits = [] {
  std::array<std::uint64_t, 256> table{};
  for (std::size_t b = 0; b < table.size(); ++b) {
    std::array<std::uint8_t, 8> pixels{};
    for (std::size_t k = 0; k < 8; ++k) pixels[k] = static_cast<std::uint8_t>((b >> (7 - k)) & 1);
    // Copying the bytes keeps pixel k at address k whatever the machine's byte order, so an entry
    // can be copied straight onto a pixel row.
    std::memcpy(&table[b], pixels.data(), sizeof table[b]);
  }
  return table;
}();

void draw_glyph_locked(std::uint8_t code) {
  ScreenPicture& p = pic();
  Cell& cell = cell_at(p.cursor_row, p.cursor_column);
  if (p.mode == kTextMode) {
    cell = Cell{code, text_attribute(), false};
  } else {
    // At most 15, so multiplying eight bytes of 0 or 1 by it cannot carry from one pixel into the
    // next.
    const auto colour = static_cast<std::uint8_t>(p.text_colour & 0x0F);
    // Printing makes this a text cell again, clearing the mark that an earlier drawing left.
    cell = Cell{code, colour, false};
    const int x0 = (p.cursor_column - 1) * 8;
    const int y0 = (p.cursor_row - 1) * 14;
    const Glyph& glyph = kGlyphs[code];
    // Each glyph row is written as one group of eight bytes, which is right only for glyphs eight
    // pixels wide. The clear bits write black, so the old contents of the cell vanish.
    static_assert(kGlyphWidth == 8);
    for (int row = 0; row < kGlyphHeight; ++row) {
      // Each pixel's byte is 0 or 1, so the product is the colour or black.
      const std::uint64_t pixels = kSpreadBits[glyph[static_cast<std::size_t>(row)]] * colour;
      std::memcpy(&pixel_at(x0, y0 + row), &pixels, sizeof pixels);
    }
  }
  // The wrap happens right after column 80 is filled, so the cursor never rests on column 81. A
  // text that ends there leaves the cursor on the next line already.
  if (++p.cursor_column > kColumns) new_line_locked();
}

// Marks the text cells that a drawing touched as graphics cells.
void mark_graphics(int x1, int y1, int x2, int y2) {
  // The corners are inclusive and must already be clipped to the screen. Pixel (639, 349) gives
  // row 25, column 80, the last cell.
  for (int row = y1 / 14 + 1; row <= y2 / 14 + 1; ++row) {
    for (int column = x1 / 8 + 1; column <= x2 / 8 + 1; ++column) cell_at(row, column).graphics = true;
  }
}

// Runs a change to the picture under the lock, then tells the device.
template <typename Change>
void change_screen(Change&& change) {
  {
    // The lock ends with this block, before the calls below, so the device may read the screen
    // when it is told. If the change throws, the lock is released, but nothing is counted or
    // reported.
    std::lock_guard lock(state().mutex);
    change();
    // Counts even when the change returned early and altered nothing, for instance a box wholly
    // off the screen.
    ++pic().generation;
  }
  device().screen_changed();
  tell_watcher();
}

void print_bytes(std::string_view text) {
  int beeps = 0;
  change_screen([&] {
    ScreenPicture& p = pic();
    // A text that does not fit on the rest of the line starts on a new one instead of being split.
    // At column 78 three bytes still fit, but four do not. Control codes count as bytes too, and a
    // text of more than 80 bytes moves down even from column 1.
    if ((p.cursor_column - 1) + static_cast<int>(text.size()) > kColumns) new_line_locked();
    for (const char ch : text) {
      const auto code = static_cast<std::uint8_t>(ch);
      switch (code) {
        case 7:
          ++beeps;
          break;
        case 9: {
          // Stops are at columns 1, 9, 17 and so on up to 73: from column 9 the next is 17, and
          // from 73 or beyond it would be 81, hence the new line. The cells passed over keep their
          // contents.
          const int next_stop = ((p.cursor_column - 1) / 8 + 1) * 8 + 1;
          if (next_stop > kColumns)
            new_line_locked();
          else
            p.cursor_column = next_stop;
          break;
        }
        // Each of the two codes makes a new line by itself, so 13 followed by 10 moves down two
        // lines.
        case 10:
        case 13:
          new_line_locked();
          break;
        case 11:
          p.cursor_row = 1;
          p.cursor_column = 1;
          break;
        case 12:
          clear_locked();
          break;
        // The four cursor codes stop at the edges: they neither wrap nor scroll, and 31 can reach
        // row 25.
        case 28:
          p.cursor_column = std::min(p.cursor_column + 1, kColumns);
          break;
        case 29:
          p.cursor_column = std::max(p.cursor_column - 1, 1);
          break;
        case 30:
          p.cursor_row = std::max(p.cursor_row - 1, 1);
          break;
        case 31:
          p.cursor_row = std::min(p.cursor_row + 1, kRows);
          break;
        default:
          draw_glyph_locked(code);
          break;
      }
    }
  });
  // The tones are played after the text is on the screen and with the mutex free, so other threads
  // can read the screen meanwhile.
  for (int i = 0; i < beeps; ++i) play_tone(800, 4.5F);
}

// Text in a buffer on the stack: printing a number allocates nothing.
class TextBuffer {
 public:
  // Neither add checks for space; the callers keep their texts within the array.
  void add(char c) { text_[size_++] = c; }
  void add(std::string_view text) {
    std::copy(text.begin(), text.end(), text_ + size_);
    size_ += text.size();
  }
  [[nodiscard]] std::string_view view() const { return {text_, size_}; }

 private:
  // The longest uses are a padded field of 64 characters, and a field too narrow for its number:
  // '%', a sign, 39 digits and a space, 42 in all.
  char text_[80] = {};
  std::size_t size_ = 0;
};

}  // namespace

void reset_screen(int mode) {
  std::lock_guard lock(state().mutex);
  state().key_line_shown = false;
  ScreenPicture& p = pic();
  p.mode = mode;
  p.text_colour = 7;
  p.cells.fill(Cell{' ', 7, false});
  p.pixels.fill(0);
  p.cursor_row = 1;
  p.cursor_column = 1;
  // The count goes on rather than starting at 0, so a reader that remembers an earlier value sees
  // that the picture has changed.
  ++p.generation;
}

void set_screen_mode(int mode) {
  if (mode != kTextMode && mode != kGraphicsMode)
    fail("set_screen_mode", "mode " + std::to_string(mode) + " is neither 0 nor 9");
  change_screen([&] {
    ScreenPicture& p = pic();
    // Setting the mode already in force keeps the picture, the cursor and the colour.
    if (p.mode == mode) return;
    p.mode = mode;
    p.text_colour = mode == kTextMode ? 7 : 15;
    p.cells.fill(Cell{' ', static_cast<std::uint8_t>(mode == kTextMode ? 7 : 0), false});
    p.pixels.fill(0);
    p.cursor_row = 1;
    p.cursor_column = 1;
  });
}

void clear_screen() {
  change_screen([] { clear_locked(); });
}

void set_text_colour(float colour) {
  const int value = whole("set_text_colour", colour);
  std::lock_guard lock(state().mutex);
  ScreenPicture& p = pic();
  // The text mode takes 0..31, where 16 and up blink. The graphics mode takes a whole byte but
  // keeps its low four bits, so 17 becomes 1.
  const int highest = p.mode == kTextMode ? 31 : 255;
  if (value < 0 || value > highest) {
    fail("set_text_colour", "colour " + std::to_string(value) + " is outside 0.." + std::to_string(highest));
  }
  p.text_colour = p.mode == kTextMode ? value : (value & 0x0F);
}

void hide_key_line() {
  std::lock_guard lock(state().mutex);
  state().key_line_shown = false;
}

void move_cursor(int row, int column) {
  std::lock_guard lock(state().mutex);
  const int last_row = state().key_line_shown ? 24 : kRows;
  if (row < 1 || row > last_row)
    fail("move_cursor", "row " + std::to_string(row) + " is outside 1.." + std::to_string(last_row));
  if (column < 1 || column > kColumns) fail("move_cursor", "column " + std::to_string(column) + " is outside 1..80");
  // Both checks come before either assignment, so a bad column leaves the row unchanged too. A
  // move is not counted in the generation.
  pic().cursor_row = row;
  pic().cursor_column = column;
}

void print_text(std::string_view text) {
  print_bytes(text);
}

void new_line() {
  change_screen([] { new_line_locked(); });
}

void print_number(float x) {
  // Whole numbers below 1e16 are written with all their digits, others with seven significant
  // ones. Infinities and NaN fail this test and go to the general form.
  const NumberText body = x == std::floor(x) && std::fabs(x) < 1e16F ? NumberText::fixed(std::fabs(x), 0)
                                                                      : NumberText::general(std::fabs(x), 7);
  TextBuffer text;
  // The body is made from the absolute value, so the sign is written once, here. A space takes its
  // place otherwise: 5 prints as " 5 " and -2.5 as "-2.5 ". The text goes out in one piece, so a
  // number is not split between lines.
  text.add(x < 0 ? '-' : ' ');
  text.add(body.view());
  text.add(' ');
  print_bytes(text.view());
}

void print_formatted(std::string_view format, float x) {
  if (format.empty() || format.find_first_not_of('#') != std::string_view::npos) {
    fail("print_formatted", "format \"" + std::string(format) + "\" is not a run of '#'");
  }
  // This limit keeps the padded field within TextBuffer.
  if (format.size() > 64) fail("print_formatted", "format of " + std::to_string(format.size()) + " '#' is longer than 64");
  if (!std::isfinite(x)) fail("print_formatted", "value is not a number");
  const double rounded = nearest_away(static_cast<double>(x));
  // The sign is that of the rounded value, so -0.4 prints as 0 without a minus.
  const bool negative = rounded < 0;
  // A float's nearest whole number is a float too.
  const NumberText body = NumberText::fixed(static_cast<float>(std::fabs(rounded)), 0);
  const std::size_t width = body.view().size() + (negative ? 1 : 0);
  TextBuffer text;
  // The minus needs a place as well: -12 in "##" has width 3 and prints as "%-12 ", while 12 in
  // "####" is padded on the left to "  12".
  if (width > format.size()) {
    text.add('%');  // the field is too narrow
  } else {
    for (std::size_t i = width; i < format.size(); ++i) text.add(' ');
  }
  if (negative) text.add('-');
  text.add(body.view());
  if (width > format.size()) text.add(' ');
  print_bytes(text.view());
}

void fill_box(float x1, float y1, float x2, float y2, float colour) {
  const int ax = whole("fill_box", x1), ay = whole("fill_box", y1);
  const int bx = whole("fill_box", x2), by = whole("fill_box", y2);
  const int c = colour_arg("fill_box", colour);
  change_screen([&] {
    require_graphics("fill_box");
    // The corners may come in any order and both belong to the box. It is clipped to the screen: x
    // from 630 to 700 fills 630..639, while 700 to 710 leaves left above right and draws nothing.
    const int left = std::max(std::min(ax, bx), 0), right = std::min(std::max(ax, bx), kScreenWidth - 1);
    const int top = std::max(std::min(ay, by), 0), bottom = std::min(std::max(ay, by), kScreenHeight - 1);
    if (left > right || top > bottom) return;
    for (int y = top; y <= bottom; ++y) {
      std::fill_n(&pixel_at(left, y), right - left + 1, static_cast<std::uint8_t>(c));
    }
    mark_graphics(left, top, right, bottom);
  });
}

void plot_point(float x, float y, float colour) {
  const int px = whole("plot_point", x), py = whole("plot_point", y);
  const int c = colour_arg("plot_point", colour);
  change_screen([&] {
    require_graphics("plot_point");
    // A point off the screen is silently dropped, but its colour has been checked by then.
    if (px < 0 || py < 0 || px >= kScreenWidth || py >= kScreenHeight) return;
    pixel_at(px, py) = static_cast<std::uint8_t>(c);
    mark_graphics(px, py, px, py);
  });
}

namespace {

bool on_screen(int x, int y) {
  return x >= 0 && y >= 0 && x < kScreenWidth && y < kScreenHeight;
}

int read_word(BlockBuffer buffer, std::size_t at) {
  // Low byte first, as capture_block writes it: 44 then 1 is 300. The caller makes sure that both
  // bytes exist.
  return buffer[at] | (buffer[at + 1] << 8);
}

// The colour indices of eight pixels from the bytes of their four planes.
std::uint64_t eight_colours(std::uint8_t plane8, std::uint8_t plane4, std::uint8_t plane2, std::uint8_t plane1) {
  // Each spread byte is 0 or 1, so a shift of at most 3 stays within its pixel. Plane bits 1, 0,
  // 1, 1 give colour 11.
  return kSpreadBits[plane8] << 3 | kSpreadBits[plane4] << 2 | kSpreadBits[plane2] << 1 | kSpreadBits[plane1];
}

// Xors the first `count` of `colours`' pixels onto `row`.
template <std::size_t count>
void xor_pixels(std::uint8_t* row, std::uint64_t colours) {
  std::uint64_t pixels = 0;
  // A block may start at any x, and memcpy needs no alignment.
  std::memcpy(&pixels, row, count);
  pixels ^= colours;
  std::memcpy(row, &pixels, count);
}

// The last pixels of a block's row (1..7): its bits past its width are not drawn.
void xor_tail(std::uint8_t* row, std::uint64_t colours, int count) {
  std::array<std::uint8_t, 8> pixels{};
  std::memcpy(pixels.data(), &colours, sizeof colours);
  // Only `count` bytes are written, so the pixels to the right of the block, or the start of the
  // next screen row, stay as they are.
  for (int i = 0; i < count; ++i) row[i] ^= pixels[static_cast<std::size_t>(i)];
}

}  // namespace

void capture_block(float x1, float y1, float x2, float y2, BlockBuffer buffer) {
  const int ax = whole("capture_block", x1), ay = whole("capture_block", y1);
  const int bx = whole("capture_block", x2), by = whole("capture_block", y2);
  std::lock_guard lock(state().mutex);
  require_graphics("capture_block");
  // Unlike fill_box, this does not clip: both corners must be on the screen, and the message names
  // the first that is not.
  if (!on_screen(ax, ay) || !on_screen(bx, by)) {
    fail("capture_block", "corner (" + std::to_string(on_screen(ax, ay) ? bx : ax) + ", " +
                              std::to_string(on_screen(ax, ay) ? by : ay) + ") is off the screen");
  }
  const int left = std::min(ax, bx), top = std::min(ay, by);
  const int w = std::abs(bx - ax) + 1, h = std::abs(by - ay) + 1;
  // A block 10 wide and 3 high has runs of 2 bytes, so it needs 4 + 4 * 3 * 2 = 28. A longer
  // buffer keeps its remaining bytes.
  const std::size_t needed = block_buffer_bytes(w, h);
  if (buffer.size() < needed) {
    fail("capture_block", "buffer of " + std::to_string(buffer.size()) + " bytes is smaller than the " +
                              std::to_string(needed) + " the block needs");
  }
  const std::size_t run = static_cast<std::size_t>((w + 7) / 8);
  // The loops below only set bits, so whatever the buffer held before must be cleared first.
  std::fill_n(buffer.begin(), needed, std::uint8_t{0});
  buffer[0] = static_cast<std::uint8_t>(w & 0xFF);
  buffer[1] = static_cast<std::uint8_t>(w >> 8);
  buffer[2] = static_cast<std::uint8_t>(h & 0xFF);
  buffer[3] = static_cast<std::uint8_t>(h >> 8);
  for (int j = 0; j < h; ++j) {
    const std::size_t row_start = 4 + static_cast<std::size_t>(j) * 4 * run;
    for (int i = 0; i < w; ++i) {
      const std::uint8_t colour = pixel_at(left + i, top + j);
      for (int plane = 0; plane < 4; ++plane) {
        // Plane 0 holds bit 8 and plane 3 bit 1. With runs of 2 bytes, colour 5 at i = 9 in the
        // first row sets bit 0x40 in bytes 7 and 11.
        if ((colour & (8 >> plane)) != 0) {
          buffer[row_start + static_cast<std::size_t>(plane) * run + static_cast<std::size_t>(i / 8)] |=
              static_cast<std::uint8_t>(0x80 >> (i % 8));
        }
      }
    }
  }
}

// Drawing the same block twice at the same place restores the picture, as xor undoes itself.
void put_block_xor(float x, float y, BlockBuffer buffer) {
  const int left = whole("put_block_xor", x), top = whole("put_block_xor", y);
  // The size is checked in two steps: the header must exist before the width and height can be
  // read, and these then tell how long the rest must be.
  if (buffer.size() < 4) fail("put_block_xor", "buffer holds no block");
  const int w = read_word(buffer, 0), h = read_word(buffer, 2);
  if (buffer.size() < block_buffer_bytes(w, h)) fail("put_block_xor", "buffer is smaller than its block");
  change_screen([&] {
    require_graphics("put_block_xor");
    if (w == 0 || h == 0) return;
    // The whole block must fit, and this is settled before the first pixel changes, so a refused
    // block leaves no part behind.
    if (left < 0 || top < 0 || left + w - 1 >= kScreenWidth || top + h - 1 >= kScreenHeight) {
      fail("put_block_xor", "block of " + std::to_string(w) + " x " + std::to_string(h) + " at (" +
                                std::to_string(left) + ", " + std::to_string(top) + ") leaves the screen");
    }
    const std::size_t run = static_cast<std::size_t>((w + 7) / 8);
    for (int j = 0; j < h; ++j) {
      const std::uint8_t* planes = buffer.data() + 4 + static_cast<std::size_t>(j) * 4 * run;
      std::uint8_t* row = &pixel_at(left, top + j);
      for (std::size_t byte = 0; byte < run; ++byte) {
        const std::uint64_t colours = eight_colours(planes[byte], planes[run + byte], planes[2 * run + byte],
                                                    planes[3 * run + byte]);
        // For a width of 10 the first byte has 10 pixels left and draws eight, the second has 2
        // left and goes to xor_tail. A width divisible by 8 never needs the tail.
        if (const int left_over = w - static_cast<int>(byte) * 8; left_over >= 8) {
          xor_pixels<8>(row + byte * 8, colours);
        } else {
          xor_tail(row + byte * 8, colours, left_over);
        }
      }
    }
    mark_graphics(left, top, left + w - 1, top + h - 1);
  });
}

void copy_screen(ScreenPicture& out) {
  std::lock_guard lock(state().mutex);
  out = pic();
}

void read_screen(void (*read)(const ScreenPicture& picture, void* context), void* context) {
  std::lock_guard lock(state().mutex);
  // The callback runs with the mutex held: it must not call functions here that lock, and the
  // picture may change as soon as it returns.
  read(pic(), context);
}

std::uint64_t screen_generation() {
  std::lock_guard lock(state().mutex);
  return pic().generation;
}

int screen_mode() {
  std::lock_guard lock(state().mutex);
  return pic().mode;
}

// Takes no lock and works on the picture given, so a caller can render its own copy while the game
// goes on drawing.
void render_pixels(const ScreenPicture& picture, bool blink_on,
                   std::span<std::uint8_t, kScreenWidth * kScreenHeight> out) {
  if (picture.mode == kGraphicsMode) {
    // Printed glyphs are already among the pixels in this mode, so the cells are not needed.
    std::copy(picture.pixels.begin(), picture.pixels.end(), out.begin());
    return;
  }
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const Cell& cell = picture.cell(row, column);
      const auto foreground = static_cast<std::uint8_t>(cell.colour & 0x0F);
      const auto background = static_cast<std::uint8_t>((cell.colour >> 4) & 0x07);
      // Attribute 0x94 is blinking, background 1, foreground 4. With the blink off, the whole cell
      // shows its background.
      const bool shown = (cell.colour & 0x80) == 0 || blink_on;
      const Glyph& glyph = kGlyphs[cell.character];
      for (int y = 0; y < kGlyphHeight; ++y) {
        for (int x = 0; x < kGlyphWidth; ++x) {
          const bool ink = shown && (glyph[static_cast<std::size_t>(y)] & (0x80 >> x)) != 0;
          out[static_cast<std::size_t>(((row - 1) * 14 + y) * kScreenWidth + (column - 1) * 8 + x)] =
              ink ? foreground : background;
        }
      }
    }
  }
}

}  // namespace console
