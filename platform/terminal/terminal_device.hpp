#pragma once
// The terminal device: one terminal cell per text cell through ncursesw, or
// the picture's own pixels where the terminal draws sixel graphics; keys
// decoded by ncurses, tones through SDL's audio when there is a device.
// ncurses lives on the main thread; the game runs on a thread of its own.
#include <atomic>
#include <bitset>
#include <chrono>
#include <cwchar>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.hpp"
#include "platform/realtime/game_thread.hpp"
#include "platform/realtime/realtime_device.hpp"
#include "platform/terminal/terminal_cells.hpp"
#include "platform/terminal/terminal_colours.hpp"
#include "platform/terminal/terminal_keys.hpp"
#include "platform/terminal/terminal_layout.hpp"

namespace platform {

struct SixelPlacement;
struct SixelArea;

class TerminalDevice final : public RealtimeDevice {
 public:
  // Plays the game in the terminal on standard input and output; returns the exit status.
  struct Options {
    bool sixel = true;  // draw pixels where the terminal can
    int volume = 50;    // 0 to 100; 0 opens no audio device
    std::string record;          // the session's recording, or empty
    std::string record_heading;  // its first line
  };

  static int play(GameThread::Entry entry, Options options);

  void screen_changed() override;

 private:
  TerminalDevice();
  ~TerminalDevice() override;
  int run(GameThread::Entry entry);
  void wake_main_thread();
  void read_keys();
  void suspend_game(bool whole_job);
  void resume_after_stop();
  void take_screenshot();
  void start_sixel(const struct TerminalReplies& replies);
  // Draws the screen as it is now; false when the picture waits for the link.
  bool draw();
  void draw_all();
  // The picture in characters; the changed cells a drawing made go in
  // `drawn_rows` rows at most (negative: all), the rest left out (not marked
  // shown) for later frames.
  struct BlocksDrawn {
    bool wrote = false;           // any cell went out
    bool left_for_later = false;  // changed cells a drawing made were left out
  };
  BlocksDrawn draw_blocks(int drawn_rows = -1);
  enum class SixelDrawn { drawn, waiting, no_room, as_characters };
  SixelDrawn draw_sixel();
  void prepare_canvas(const SixelPlacement& placement);
  bool encode_areas(const SixelPlacement& placement, const std::vector<SixelArea>& areas);
  void canvas_sent(const SixelPlacement& placement);
  // The pixels of a picture drawn in characters first, a band at a time once the link is free.
  bool band_due(std::chrono::steady_clock::time_point now) const;
  void send_owed_band();
  bool pixels_owed_ = false;
  bool drawn_cells_owed_ = false;  // a slow link got the text of a screen, not yet its drawn cells
  int owed_band_ = 0;
  int owed_x_ = 0;  // where in the band the next piece starts
  std::chrono::steady_clock::time_point owed_since_{};
  bool waiting_for_link() const;
  int poll_timeout(std::chrono::steady_clock::time_point last_draw) const;
  // A terminal's answer read among the keys: a sixel frame landed, or the start-up questions answered late.
  void take_answer(std::string_view bytes);
  void fall_back_to_blocks();
  void take_last_answers();
  void put_cell(int y, int x, char32_t glyph, char line_drawing, const TerminalCell& colours, bool solid = false);
  // The network game's status: in the title, and in the row below the picture where there is one.
  void show_status_in_title(const std::string& status);
  void draw_status_row(const std::string& status);
  int picture_rows() const;  // the terminal's rows the picture may take
  std::string shown_status_;  // the status the title shows
  bool status_has_row_ = false;

  int wake_read_ = -1;
  int wake_write_ = -1;
  std::atomic<bool> redraw_requested_{false};
  // A copy of the picture, only where pixels are drawn (or a screenshot taken):
  // characters are taken from the screen itself.
  std::unique_ptr<console::ScreenPicture> screen_;
  console::ScreenPicture& copied_screen();
  void take_cells(const console::ScreenPicture& picture);
  std::unique_ptr<struct CellsNow> now_;  // the characters of the picture at the last frame
  std::unique_ptr<struct TerminalCellCache> shown_;
  std::unique_ptr<struct SixelScreen> sixel_;  // only where the terminal draws sixel graphics
  bool sixel_wanted_ = true;
  std::string unsaved_screenshot_;  // the first screenshot that could not be written, and why
  int volume_ = 50;
  bool showing_sixel_ = false;
  ColourDepth depth_ = ColourDepth::none;
  std::bitset<1 + 16 * 16> pairs_made_;  // the colour pairs curses has been given
  bool utf8_ = true;
  bool block_in_line_drawing_ = true;
  bool too_small_ = false;
  bool dirty_ = false;  // the screen has changed since it was last drawn
  bool link_waiting_ = false;  // the last draw found the sixel link busy
  std::chrono::steady_clock::time_point started_;
  std::string late_answers_;          // to the start-up questions, while they may still come
  bool listening_for_answers_ = false;
  std::wstring notice_;  // said on the terminal's last row, where it is free
  int suspend_key_ = -1;  // the shell's Ctrl+Z, read as a key
  bool suspend_typed_ = false;
  bool game_over_ = false;  // keys read now go nowhere
  TerminalLayout layout_;
  TerminalInputState input_state_;
};

}  // namespace platform
