#include "platform/terminal/terminal_device.hpp"

#include <curses.h>
#include <langinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/errors.hpp"
#include "console/input.hpp"
#include "console/keys.hpp"
#include "console/program.hpp"
#include "platform/realtime/screenshot.hpp"
#include "platform/realtime/signal_watcher.hpp"
#include "platform/terminal/job_control.hpp"
#include "platform/terminal/sixel_screen.hpp"
#include "platform/terminal/terminal_cells.hpp"
#include "platform/terminal/terminal_check.hpp"
#include "platform/terminal/terminal_colours.hpp"
#include "platform/terminal/terminal_glyphs.hpp"
#include "platform/terminal/terminal_io.hpp"
#include "platform/terminal/terminal_keys.hpp"
#include "platform/terminal/terminal_replies.hpp"
#include "platform/terminal/size_request.hpp"
#include "platform/terminal/status_row.hpp"
#include "platform/terminal/terminal_type.hpp"

namespace platform {

// The characters of the picture at the last frame, and where they go.
struct CellsNow {
  TerminalLayout layout;
  std::array<TerminalCell, console::kRows * console::kColumns> cells;
  std::bitset<console::kRows * console::kColumns> drawn;  // made by a drawing operation, not printed
};

// What each terminal cell shows now, so that only changed cells are written.
struct TerminalCellCache {
  std::array<std::optional<TerminalCell>, console::kRows * console::kColumns> cells;
};

namespace {

constexpr int kFrameMs = 16;       // at most one screen update per refresh of a 60 Hz display
constexpr int kReplyWaitMs = 300;  // most terminals answer by then; later answers are taken in play
constexpr int kDrawnRowsAFrame = 1;  // of a drawing in characters over a slow link
constexpr int kShortGap = 16;        // spaces cheaper than a jump and a colour change

// Ends curses however the device's loop is left.
struct CursesSession {
  // `suspend_key` is set to the shell's suspend character (Ctrl+Z), now read as a key, or -1.
  CursesSession(const std::string& terminal_type, int& suspend_key) {
    screen_ = newterm(terminal_type.c_str(), stdout, stdin);
    set_term(screen_);
    cbreak();  // Ctrl+C stays a signal, which ends the game the orderly way
    // Ctrl+S and Ctrl+Q are keys, not flow control that would freeze the
    // picture, and so is Ctrl+Z (the device suspends the game itself);
    // curses keeps this mode as its own for every return from the shell.
    termios modes{};
    suspend_key = -1;
    if (tcgetattr(STDIN_FILENO, &modes) == 0) {
      if (modes.c_cc[VSUSP] != _POSIX_VDISABLE) suspend_key = modes.c_cc[VSUSP];
      modes.c_cc[VSUSP] = _POSIX_VDISABLE;
      modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
      tcsetattr(STDIN_FILENO, TCSANOW, &modes);
      def_prog_mode();
    }
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    set_escdelay(25);
    curs_set(0);
  }
  ~CursesSession() {
    curs_set(1);
    endwin();
    delscreen(screen_);
  }
  CursesSession(const CursesSession&) = delete;
  CursesSession& operator=(const CursesSession&) = delete;

 private:
  SCREEN* screen_;
};

std::string drawing_terminal_type(int reported_colours) {
  const char* term = std::getenv("TERM");
  const char* colourterm = std::getenv("COLORTERM");
  return chosen_terminal_type(term != nullptr ? term : "", colourterm != nullptr ? colourterm : "", reported_colours,
                              TerminfoLookup{terminal_type_exists, terminal_type_colours});
}

bool make_pipe(int& read_end, int& write_end) {
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  read_end = fds[0];
  write_end = fds[1];
  return true;
}

}  // namespace

TerminalDevice::TerminalDevice() = default;
TerminalDevice::~TerminalDevice() = default;

int TerminalDevice::play(GameThread::Entry entry, Options options) {
  std::setlocale(LC_ALL, "");
  TerminalDevice device;
  device.sixel_wanted_ = options.sixel;
  device.volume_ = options.volume;
  if (!device.start_recording(options.record, options.record_heading, 0)) return 1;
  if (!make_pipe(device.wake_read_, device.wake_write_)) {
    std::cerr << "flammikorn: cannot create a pipe\n";
    return 1;
  }
  const int status = device.run(entry);
  close(device.wake_read_);
  close(device.wake_write_);
  return status;
}

void TerminalDevice::screen_changed() {
  if (!redraw_requested_.exchange(true)) wake_main_thread();
}

void TerminalDevice::wake_main_thread() {
  const char byte = 'w';
  [[maybe_unused]] const auto written = write(wake_write_, &byte, 1);  // a full pipe already wakes it
}

int TerminalDevice::run(GameThread::Entry entry) {
  // Resizes, Ctrl+Z and SIGCONT must reach this thread, whose poll they
  // interrupt; the threads started below (audio, game) inherit the blocked mask.
  const sigset_t main_thread_signals = job_control_signals();
  pthread_sigmask(SIG_BLOCK, &main_thread_signals, nullptr);
  // Ours rather than curses' own handler, which would run on whichever thread and draw from there.
  catch_job_control(wake_write_);
  // Opened once the first picture is out: loading the audio library beside
  // the start would slow it. Its one line waits until curses has given the
  // screen back.
  std::string no_audio;
  bool speaker_opening = volume_ == 0;
  shown_ = std::make_unique<TerminalCellCache>();
  now_ = std::make_unique<CellsNow>();
  std::optional<GameThread> game;
  {
    // Asked before curses starts: the answers choose the terminal type it draws with.
    const TerminalReplies replies = ask_terminal(kReplyWaitMs);
    const CursesSession curses(drawing_terminal_type(replies.colours), suspend_key_);
    for (auto typed = replies.typed.rbegin(); typed != replies.typed.rend(); ++typed) {
      ungetch(static_cast<unsigned char>(*typed));  // pushed back last first
    }
    utf8_ = std::string_view(nl_langinfo(CODESET)) == "UTF-8";
    block_in_line_drawing_ = line_drawing_has('0');
    if (has_colors()) {
      start_color();
      depth_ = colour_depth(COLORS, COLOR_PAIRS, tigetflag("RGB") > 0);
      // Everything around the picture is black, whatever the terminal's own
      // background. As the default pair rather than a background of its own,
      // for which curses would clear the screen a second time.
      assume_default_colors(terminal_colour(7, depth_), terminal_colour(0, depth_));
    }
    if (sixel_wanted_) start_sixel(replies);
    console::start_console(*this, console::ConsoleStart{start_flags(0), console::kTextMode});
    const SignalWatcher signals;  // stops before this device goes
    game.emplace(entry, [this] { wake_main_thread(); });
    // A resize stays blocked but while the poll waits: one that came while
    // this thread was busy interrupts the next poll instead of going unseen.
    sigset_t resize;
    sigemptyset(&resize);
    sigaddset(&resize, SIGWINCH);
    pthread_sigmask(SIG_UNBLOCK, &main_thread_signals, nullptr);
    pthread_sigmask(SIG_BLOCK, &resize, nullptr);
    sigset_t while_polling;
    pthread_sigmask(SIG_SETMASK, nullptr, &while_polling);
    sigdelset(&while_polling, SIGWINCH);
    started_ = std::chrono::steady_clock::now();
    // Nothing is drawn before the game's first picture, which goes out at
    // once: an empty frame first would hold it back by a frame.
    bool terminal_gone = false;  // after a hang-up stdin stays "ready": stop watching it
    auto last_draw = started_ - std::chrono::milliseconds(kFrameMs);
    clearok(stdscr, TRUE);
    while (!game->done()) {
      const int link = sixel_ && sixel_->link.has_bytes() ? sixel_->link.fd() : -1;
      std::array<pollfd, 3> fds = {pollfd{terminal_gone ? -1 : STDIN_FILENO, POLLIN, 0}, pollfd{wake_read_, POLLIN, 0},
                                   pollfd{link, POLLOUT, 0}};
      const int timeout_ms = poll_timeout(last_draw);
      const timespec timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1'000'000L};
      const int ready = ppoll(fds.data(), fds.size(), timeout_ms < 0 ? nullptr : &timeout, &while_polling);
      if (suspend_requested()) {
        suspend_game(false);
      } else if (continued_unasked()) {
        resume_after_stop();
      }
      if (ready < 0 && errno == EINTR) read_keys();  // a resize: ncurses reports it as a key
      if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
        char drain[64];
        while (read(wake_read_, drain, sizeof drain) > 0) {
        }
        redraw_requested_ = false;
        dirty_ = true;
      }
      if (ready > 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0 && !sixel_->link.write_some()) {
        console::request_end();  // the terminal has gone
      }
      if (sixel_ && sixel_->link.slower_than(kSlowestLink, std::chrono::steady_clock::now())) fall_back_to_blocks();
      if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP)) != 0) read_keys();
      if (std::exchange(suspend_typed_, false)) {
        suspend_game(true);
        read_keys();  // what was typed after Ctrl+Z, still in curses' buffer
      }
      if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
        terminal_gone = true;
        console::request_end();
      }
      if (drawn_cells_owed_ && !dirty_ && (!sixel_ || sixel_->link.idle())) dirty_ = true;  // the text has landed
      if (dirty_ && !waiting_for_link() && !picture_held() &&
          std::chrono::steady_clock::now() - last_draw >= std::chrono::milliseconds(kFrameMs)) {
        dirty_ = !draw();
        last_draw = std::chrono::steady_clock::now();
        if (pixels_owed_) owed_since_ = last_draw;  // the pixels wait until the link has been free a while
        if (!speaker_opening) {
          speaker_opening = true;
          sigset_t before;
          pthread_sigmask(SIG_BLOCK, &main_thread_signals, &before);  // for the opener alone, as for the game
          open_speaker_in_background(volume_, [&no_audio](const std::string& reason) { no_audio = reason; });
          pthread_sigmask(SIG_SETMASK, &before, nullptr);
        }
      }
      if (band_due(std::chrono::steady_clock::now())) send_owed_band();
    }
    game->join();
    leave_network_game();
    if (sixel_) {
      sixel_->link.abandon();  // no image cut short under what curses writes last
      game_over_ = true;
      take_last_answers();
    }
  }
  release_job_control();
  close_speaker();
  if (!no_audio.empty()) std::cerr << "flammikorn: no audio device (" << no_audio << "); the game ran silently\n";
  if (!unsaved_screenshot_.empty()) std::cerr << "flammikorn: cannot write " << unsaved_screenshot_ << "\n";
  game->report_error();  // the terminal is restored by now
  const bool recorded = finish_recording();
  const bool shots_written = unsaved_screenshot_.empty();
  return game->exit_status() == 0 && (!recorded || !shots_written) ? 1 : game->exit_status();
}

void TerminalDevice::take_last_answers() {
  // An answer that came after the game would be typed into the shell: it is
  // read here, for a second at most (over a slow link it may come later still).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (sixel_ && sixel_->link.awaits_answer()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (left.count() <= 0 || poll(&in, 1, static_cast<int>(left.count())) <= 0 || (in.revents & POLLIN) == 0) return;
    read_keys();
  }
}

int TerminalDevice::poll_timeout(std::chrono::steady_clock::time_point last_draw) const {
  const auto now = std::chrono::steady_clock::now();
  const auto until = [&now](std::chrono::steady_clock::time_point when) {
    return static_cast<int>(
        std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(when - now).count()));
  };
  // A picture waiting for the link waits for its answer, a byte written or the link's deadline.
  if (waiting_for_link()) return until(sixel_->link.deadline(kSlowestLink));
  if (dirty_ && !picture_held()) return until(last_draw + std::chrono::milliseconds(kFrameMs));
  if (pixels_owed_ && sixel_ && sixel_->link.idle()) return until(owed_since_ + kQuietBeforePixels);
  return -1;
}

void TerminalDevice::suspend_game(bool whole_job) {
  if (sixel_) sixel_->link.abandon();
  suspend([] { endwin(); }, whole_job);  // the shell gets the terminal back as it was; stopped until `fg`
  refresh();  // the game's modes back at once, even while a sixel picture waits for the link
  draw_all();
}

void TerminalDevice::resume_after_stop() {
  // Stopped without a Ctrl+Z (kill -STOP): the shell may have set its own modes meanwhile.
  wait_for_foreground();
  without_sigttou([] { endwin(); });
  refresh();
  draw_all();
}

void TerminalDevice::take_screenshot() {
  console::copy_screen(copied_screen());
  const Screenshot shot = save_screenshot(*screen_, std::time(nullptr));
  // Nothing on the screen: a failure is said once the terminal is given back.
  if (!shot.error.empty() && unsaved_screenshot_.empty()) unsaved_screenshot_ = shot.path + ": " + shot.error;
}

void TerminalDevice::read_keys() {
  // ncurses' input, one wget_wch at a time.
  struct Source final : CursesInputSource {
    explicit Source(TerminalDevice& device) : device_(device) {}
    std::optional<CursesInput> next() override {
      wint_t ch = 0;
      int kind = wget_wch(stdscr, &ch);
      // The suspend key is the device's; what follows it waits for the return.
      if (kind == OK && static_cast<int>(ch) == device_.suspend_key_) {
        device_.suspend_typed_ = true;
        return std::nullopt;
      }
      if (kind == ERR) return std::nullopt;
      return CursesInput{kind == KEY_CODE_YES, static_cast<unsigned int>(ch)};
    }
    void unget(CursesInput input) override {
      if (input.is_code) {
        ungetch(static_cast<int>(input.value));
      } else {
        unget_wch(static_cast<wchar_t>(input.value));
      }
    }
    TerminalDevice& device_;
  };
  struct Sink final : TerminalInputSink {
    explicit Sink(TerminalDevice& device) : device_(device) {}
    void key(const console::KeyPress& press) override {
      // Ctrl+F12 is the device's, as on the desktop: the game never sees it.
      static const console::KeyPress kScreenshotKey = *console::function_key(12, console::Modifier::ctrl);
      static const std::uint8_t kQuitKey = console::function_key(1, console::Modifier::none)->key;
      if (device_.game_over_) {
        // After the end only the terminal's last answers are read.
      } else if (press.character == 0 && press.scan == kScreenshotKey.scan) {
        device_.take_screenshot();
      } else if (device_.too_small_ && press.key != kQuitKey) {
        // The request to enlarge hides the game: a key would act unseen. F1 still quits.
      } else {
        device_.press(press);
      }
    }
    void resized() override {
      if (!device_.game_over_) device_.draw_all();
    }
    void sequence(std::string_view bytes) override { device_.take_answer(bytes); }
    TerminalDevice& device_;
  };
  Source source(*this);
  Sink sink(*this);
  decode_terminal_input(source, sink, input_state_);
}

void TerminalDevice::draw_all() {
  for (auto& cell : shown_->cells) cell.reset();
  if (sixel_) {
    sixel_->link.abandon();
    sixel_->shown = false;
    owed_band_ = 0;  // a band cut short goes again from the first
    owed_x_ = 0;
    // A terminal that tells the kernel its pixels (xterm does) may have changed its font.
    cell_size_from_kernel(sixel_->cell_width, sixel_->cell_height);
  }
  // Whatever is drawn next starts with curses' refresh: after endwin that is
  // what puts the game's terminal modes back, before any sixel bytes go out.
  showing_sixel_ = false;
  too_small_ = false;
  clearok(stdscr, TRUE);
  dirty_ = !draw();
}

void TerminalDevice::show_status_in_title(const std::string& status) {
  if (status == shown_status_) return;
  shown_status_ = status;
  std::fputs(("\033]2;Flammikorn: " + status + "\007").c_str(), stdout);
  std::fflush(stdout);
}

int TerminalDevice::picture_rows() const { return LINES - (status_has_row_ ? 1 : 0); }

void TerminalDevice::draw_status_row(const std::string& status) {
  if (!status_has_row_ || too_small_) return;
  int row = layout_.top + console::kRows;
  if (showing_sixel_) {
    // Curses may not write while an image is half out.
    if (sixel_->link.has_bytes()) return;
    const SixelPlacement& placed = sixel_->placement;
    row = placed.row + (placed.pad_y + placed.height + sixel_->cell_height - 1) / sixel_->cell_height;
  }
  if (row >= LINES) return;
  const std::wstring text = status_row_text(status, utf8_ ? Representable([](char32_t) { return true; })
                                                          : Representable(locale_has),
                                            console::kColumns);
  attr_set(A_NORMAL, 0, nullptr);
  mvaddnwstr(row, (COLS - console::kColumns) / 2, text.c_str(), console::kColumns);
  refresh();
}

bool TerminalDevice::draw() {
  const std::string status = status_text();
  show_status_in_title(status);
  const bool status_row = !status.empty() && LINES > console::kRows && COLS >= console::kColumns;
  if (status_row != status_has_row_) {
    // The picture gets or gives back a row: drawn anew on a clean screen.
    status_has_row_ = status_row;
    layout_ = TerminalLayout{};
    showing_sixel_ = false;
  }
  if (sixel_) {
    console::copy_screen(copied_screen());
    take_cells(*screen_);
  } else {
    auto take = [this](const console::ScreenPicture& picture) { take_cells(picture); };
    console::read_screen(take);
  }
  link_waiting_ = false;
  bool drawn = true;
  SixelDrawn sixel_drawn = SixelDrawn::no_room;
  if (sixel_) {
    sixel_drawn = draw_sixel();
    link_waiting_ = sixel_drawn == SixelDrawn::waiting;
    drawn = sixel_drawn != SixelDrawn::waiting;
  }
  if (sixel_drawn == SixelDrawn::no_room || sixel_drawn == SixelDrawn::as_characters) {
    if (showing_sixel_) {  // blocks from a clean screen: a clear takes the pixels in a few bytes
      showing_sixel_ = false;
      layout_ = TerminalLayout{};
      clearok(stdscr, TRUE);
    }
    // Over a link too slow for the pixels the text comes first, frame by
    // frame; the cells of the drawing (most of a screen's bytes) in the
    // frames that have no new text, a row a frame, so that a key's picture
    // never waits behind more than a row of them.
    drawn_cells_owed_ = false;
    if (sixel_drawn == SixelDrawn::as_characters && utf8_) {
      BlocksDrawn drawn = draw_blocks(0);
      if (!drawn.wrote && drawn.left_for_later) drawn = draw_blocks(kDrawnRowsAFrame);
      drawn_cells_owed_ = drawn.wrote && drawn.left_for_later;
    } else {
      draw_blocks();
    }
  }
  draw_status_row(status);
  // Characters in place of pixels go one frame at a time as well, so that
  // what a slow link holds stays small.
  if (sixel_drawn == SixelDrawn::as_characters && sixel_->link.idle()) {
    sixel_->link.ask(kCharactersAllowance, std::chrono::steady_clock::now());
  }
  return drawn;
}

console::ScreenPicture& TerminalDevice::copied_screen() {
  if (!screen_) screen_ = std::make_unique<console::ScreenPicture>();
  return *screen_;
}

void TerminalDevice::take_cells(const console::ScreenPicture& picture) {
  now_->layout = terminal_layout(picture, picture_rows(), COLS);
  for (int row = 1; row <= console::kRows; ++row) {
    for (int column = 1; column <= console::kColumns; ++column) {
      const auto at = static_cast<std::size_t>((row - 1) * console::kColumns + column - 1);
      now_->cells[at] = terminal_cell(picture, row, column);
      now_->drawn[at] = picture.mode == console::kGraphicsMode && picture.cell(row, column).graphics;
    }
  }
}

TerminalDevice::BlocksDrawn TerminalDevice::draw_blocks(int drawn_rows) {
  const TerminalLayout layout = now_->layout;
  BlocksDrawn drawn;
  if (!layout.fits) {
    if (!too_small_) {
      too_small_ = true;
      erase();
      const bool full_size = LINES >= console::kRows - 1 && COLS >= console::kColumns;
      const bool umlauts = utf8_ || (locale_has(U'ö') && locale_has(U'ß'));
      const std::vector<std::wstring> request = size_request(full_size ? 25 : 24, umlauts, LINES, COLS);
      for (std::size_t line = 0; line < request.size(); ++line) {
        mvaddnwstr(static_cast<int>(line), 0, request[line].c_str(), COLS);
      }
      refresh();
    }
    return drawn;
  }
  if (too_small_ || layout != layout_) {  // everything moves
    too_small_ = false;
    layout_ = layout;
    erase();
    for (auto& cell : shown_->cells) cell.reset();
    if (!notice_.empty() && LINES > layout.top + console::kRows + (status_has_row_ ? 1 : 0)) mvaddnwstr(LINES - 1, 0, notice_.c_str(), COLS);
  }
  std::array<TerminalCell, console::kColumns> row_cells;
  for (int row = 1; row <= console::kRows; ++row) {
    if (row == layout.left_out) continue;
    bool changed = false;
    bool drawing_written = false;
    const auto first = now_->cells.begin() + (row - 1) * console::kColumns;
    std::copy(first, first + console::kColumns, row_cells.begin());
    std::array<bool, console::kColumns> row_drawn;
    for (std::size_t i = 0; i < row_drawn.size(); ++i) row_drawn[i] = now_->drawn[(row - 1) * console::kColumns + i];
    if (utf8_) blend_blanks(row_cells, row_drawn, kShortGap);
    for (int column = 1; column <= console::kColumns; ++column) {
      const auto at = static_cast<std::size_t>((row - 1) * console::kColumns + column - 1);
      auto& shown = shown_->cells[at];
      if (shown && *shown == row_cells[static_cast<std::size_t>(column - 1)]) continue;
      if (now_->drawn[at] && drawn_rows == 0) {
        drawn.left_for_later = true;  // not shown yet: a later frame draws it
        continue;
      }
      drawing_written = drawing_written || now_->drawn[at];
      changed = true;
      drawn.wrote = true;
      shown = row_cells[static_cast<std::size_t>(column - 1)];
      if (utf8_) put_cell(layout.terminal_row(row), layout.left + column - 1, shown->glyph, 0, *shown);
    }
    if (drawing_written && drawn_rows > 0) --drawn_rows;
    // Spelt umlauts move what follows them: the row is written whole.
    if (changed && !utf8_) {
      const NarrowRow narrow = narrow_row(row_cells, locale_has, block_in_line_drawing_);
      for (std::size_t i = 0; i < narrow.size(); ++i) {
        const NarrowCell& n = narrow[i];
        put_cell(layout.terminal_row(row), layout.left + static_cast<int>(i), static_cast<char32_t>(n.character),
                 n.line_drawing, TerminalCell{U' ', n.foreground, n.solid ? n.foreground : n.background, n.blink},
                 n.solid);
      }
    }
  }
  refresh();
  return drawn;
}

void TerminalDevice::put_cell(int y, int x, char32_t glyph, char line_drawing, const TerminalCell& colours,
                              bool solid) {
  attr_t attributes = colours.blink ? A_BLINK : A_NORMAL;
  if (solid && depth_ == ColourDepth::none) attributes |= A_REVERSE;
  // Black on black is curses' own blank (see blend_blanks).
  const bool blank = glyph == U' ' && line_drawing == 0 && !solid && !colours.blink && colours.background == 0 &&
                     colours.foreground == 0;
  int pair = 0;
  if (depth_ != ColourDepth::none && !blank) {
    if (depth_ == ColourDepth::eight && (colours.foreground & 8) != 0) attributes |= A_BOLD;
    pair = colour_pair(colours.foreground, colours.background, depth_);
    // Made once: curses looks through every cell each time a pair is set.
    if (!pairs_made_.test(static_cast<std::size_t>(pair))) {
      init_extended_pair(pair, terminal_colour(colours.foreground, depth_), terminal_colour(colours.background, depth_));
      pairs_made_.set(static_cast<std::size_t>(pair));
    }
  }
  if (line_drawing != 0) {
    attr_set(attributes, static_cast<short>(pair), nullptr);
    mvaddch(y, x, NCURSES_ACS(line_drawing));
    attr_set(A_NORMAL, 0, nullptr);
    return;
  }
  const wchar_t text[2] = {static_cast<wchar_t>(glyph), L'\0'};
  cchar_t shown{};
  setcchar(&shown, text, attributes, static_cast<short>(pair), nullptr);
  mvadd_wch(y, x, &shown);
}

}  // namespace platform
