// The terminal device's sixel picture: started from the terminal's answers,
// sent as what changed, over a link that says when each frame has landed,
// and given up for blocks where the link is too slow for it.
#include <curses.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>
#include <memory>
#include <string>

#include "platform/terminal/sixel_changes.hpp"
#include "platform/terminal/sixel_screen.hpp"
#include "platform/terminal/terminal_device.hpp"
#include "platform/terminal/terminal_glyphs.hpp"
#include "platform/terminal/terminal_io.hpp"
#include "platform/terminal/terminal_replies.hpp"

namespace platform {

void TerminalDevice::start_sixel(const TerminalReplies& replies) {
  // Until the device attributes come, later answers are still taken.
  listening_for_answers_ = sixel_wanted_ && !replies.answered;
  if (!replies.sixel) return;
  auto sixel = std::make_unique<SixelScreen>();
  sixel->cell_width = replies.cell_width;
  sixel->cell_height = replies.cell_height;
  sixel->limit_width = replies.sixel_width;
  sixel->limit_height = replies.sixel_height;
  sixel->registers = std::max(16, replies.colour_registers);
  // Cell sizes as the terminal said, else as it told the kernel, else from
  // the pixels of its text area or (capped, so the last choice) its sixel area.
  if (sixel->cell_width == 0 && !cell_size_from_kernel(sixel->cell_width, sixel->cell_height)) {
    const int width = replies.area_width > 0 ? replies.area_width : replies.sixel_width;
    const int height = replies.area_width > 0 ? replies.area_height : replies.sixel_height;
    sixel->cell_width = width / COLS;
    sixel->cell_height = height / LINES;
  }
  if (sixel->cell_width > 0 && sixel->cell_height > 0 && sixel->link.open()) sixel_ = std::move(sixel);
}

void TerminalDevice::take_answer(std::string_view bytes) {
  const auto now = std::chrono::steady_clock::now();
  if (sixel_) {
    if (read_replies(bytes).answered) sixel_->link.answered(now);
    return;
  }
  if (!listening_for_answers_) return;
  if (now - started_ > std::chrono::milliseconds(kLateAnswerMs)) {
    listening_for_answers_ = false;
    return;
  }
  late_answers_ += bytes;
  const TerminalReplies replies = read_replies(late_answers_);
  if (!replies.answered) return;
  start_sixel(replies);
  late_answers_.clear();
  if (sixel_) draw_all();
}

bool TerminalDevice::waiting_for_link() const { return dirty_ && link_waiting_ && sixel_ && !sixel_->link.idle(); }

void TerminalDevice::fall_back_to_blocks() {
  sixel_->link.abandon();
  sixel_.reset();
  pixels_owed_ = false;
  const bool umlaut = utf8_ || locale_has(U'ü');
  notice_ = umlaut ? L"Flammikorn: die Verbindung ist zu langsam für Sixel-Grafik, das Bild kommt in Zeichen"
                   : L"Flammikorn: die Verbindung ist zu langsam fuer Sixel-Grafik, das Bild kommt in Zeichen";
  layout_ = TerminalLayout{};
  draw_all();
}

void TerminalDevice::prepare_canvas(const SixelPlacement& placement) {
  SixelScreen& sixel = *sixel_;
  sixel.indices = sixel.next;
  // With registers for the blends, as the window enlarges; with sixteen, nearest pixels.
  if (sixel.registers >= 256) {
    enlarge_smoothly(sixel.indices, placement.width, placement.height, sixel.smooth);
    place_on_canvas(sixel.smooth, placement, packed(console::kPalette[0]), sixel.rgb);
    assign_registers(sixel.rgb, 256, sixel.colours);
    sixel.canvas.swap(sixel.colours.indices);
  } else {
    enlarge(sixel.indices, placement.width, placement.height, sixel.enlarged);
    place_on_canvas(sixel.enlarged, placement, std::uint8_t{0}, sixel.canvas);
    sixel.rgb.resize(sixel.canvas.size());
    std::transform(sixel.canvas.begin(), sixel.canvas.end(), sixel.rgb.begin(),
                   [](std::uint8_t i) { return packed(console::kPalette[i & 15]); });
  }
}

bool TerminalDevice::encode_areas(const SixelPlacement& placement, const std::vector<SixelArea>& areas) {
  SixelScreen& sixel = *sixel_;
  const std::span<const console::Rgb> registers =
      sixel.registers >= 256 ? std::span<const console::Rgb>(sixel.colours.registers) : console::kPalette;
  sixel.encoded.clear();
  for (const SixelArea& area : areas) {
    for (const SixelTile& tile : sixel_tiles(placement, sixel.cell_width, sixel.cell_height, sixel.limit_width,
                                             sixel.limit_height, &area)) {
      sixel.encoded += "\x1b[" + std::to_string(tile.row + 1) + ";" + std::to_string(tile.column + 1) + "H";
      if (!encode_sixel(sixel.canvas, placement.canvas_width(), tile, registers, sixel.encoded)) return false;
    }
  }
  return true;
}

void TerminalDevice::canvas_sent(const SixelPlacement& placement) {
  SixelScreen& sixel = *sixel_;
  sixel.sent.swap(sixel.rgb);
  if (sixel.registers >= 256) sixel.colours.indices.swap(sixel.canvas);  // kept for the next frame
  sixel.placement = placement;
  sixel.shown = true;
  showing_sixel_ = true;
  too_small_ = false;
}

TerminalDevice::SixelDrawn TerminalDevice::draw_sixel() {
  SixelScreen& sixel = *sixel_;
  const SixelPlacement placement = sixel_placement(picture_rows(), COLS, sixel.cell_width, sixel.cell_height);
  if (!placement.fits) return SixelDrawn::no_room;
  console::render_pixels(*screen_, true, sixel.next);
  if (sixel.shown && showing_sixel_ && placement == sixel.placement && sixel.next == sixel.indices) {
    return SixelDrawn::drawn;
  }
  if (!sixel.link.idle()) return SixelDrawn::waiting;  // the newest picture goes once the last has landed
  const bool whole = !sixel.shown || !showing_sixel_ || placement != sixel.placement;
  prepare_canvas(placement);
  std::vector<SixelArea> areas{SixelArea{0, 0, placement.canvas_width(), placement.canvas_height()}};
  if (!whole) {
    areas = changed_areas(sixel.sent, sixel.rgb, placement.canvas_width(), placement.canvas_height(),
                          sixel.cell_width, sixel.cell_height);
  }
  if (!encode_areas(placement, areas)) {
    sixel_.reset();  // libsixel failed: blocks from now on
    return SixelDrawn::no_room;
  }
  if (whole) sixel.whole_bytes = sixel.encoded.size();
  // Pixels the link cannot bring in time: the characters now, the pixels once the link is free.
  const double in_time = sixel.link.rate() * kPictureSeconds;
  const auto bytes = [](std::size_t size) { return static_cast<double>(size); };
  if (in_time > 0 && (bytes(sixel.encoded.size()) > in_time ||
                      (starts_new_screen(areas, placement) && bytes(sixel.whole_bytes) > in_time))) {
    if (sixel.registers >= 256) sixel.colours.indices.swap(sixel.canvas);
    sixel.shown = false;
    pixels_owed_ = true;
    owed_band_ = 0;
    owed_x_ = 0;
    owed_since_ = std::chrono::steady_clock::now();
    return SixelDrawn::as_characters;
  }
  pixels_owed_ = false;
  if (!showing_sixel_ || placement != sixel.placement) {
    erase();  // black all round, nothing left of the last picture (which curses never knew of)
    clearok(stdscr, TRUE);
    refresh();
  }
  if (!sixel.encoded.empty()) sixel.link.send(sixel.encoded, std::chrono::steady_clock::now());
  canvas_sent(placement);
  return SixelDrawn::drawn;
}

bool TerminalDevice::band_due(std::chrono::steady_clock::time_point now) const {
  return pixels_owed_ && sixel_ && !dirty_ && sixel_->link.idle() && now - owed_since_ >= kQuietBeforePixels;
}

void TerminalDevice::send_owed_band() {
  SixelScreen& sixel = *sixel_;
  const SixelPlacement placement = sixel_placement(picture_rows(), COLS, sixel.cell_width, sixel.cell_height);
  if (!placement.fits) {
    pixels_owed_ = false;
    return;
  }
  if (owed_band_ == 0 && owed_x_ == 0) {
    console::copy_screen(copied_screen());
    console::render_pixels(*screen_, true, sixel.next);
    prepare_canvas(placement);
  }
  // A band of cell rows at a time, each answered before the next goes, and
  // cut into pieces of whole cells that the link brings in kBandSeconds: a
  // key's picture waits for one piece at most.
  const int band_height = kBandRows * sixel.cell_height;
  const int top = owed_band_ * band_height;
  const int height = std::min(band_height, placement.canvas_height() - top);
  int width = placement.canvas_width() - owed_x_;
  const auto encode = [&] { return encode_areas(placement, {SixelArea{owed_x_, top, width, height}}); };
  bool encoded = encode();
  const double budget = sixel.link.rate() * kBandSeconds;
  if (encoded && budget > 0 && static_cast<double>(sixel.encoded.size()) > budget && width > sixel.cell_width) {
    const double part = budget / static_cast<double>(sixel.encoded.size());
    width = std::max(1, static_cast<int>(width * part) / sixel.cell_width) * sixel.cell_width;
    encoded = encode();
  }
  if (!encoded) {
    sixel_.reset();
    pixels_owed_ = false;
    return;
  }
  sixel.link.send(sixel.encoded, std::chrono::steady_clock::now());
  owed_x_ += width;
  if (owed_x_ < placement.canvas_width()) return;
  owed_x_ = 0;
  ++owed_band_;
  if (top + height >= placement.canvas_height()) {
    pixels_owed_ = false;
    canvas_sent(placement);
  }
}

}  // namespace platform
