#include "platform/terminal/terminal_device.hpp"

#include <curses.h>
#include <langinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <csignal>
#include <ctime>
#include <cwchar>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/errors.hpp"
#include "console/input.hpp"
#include "console/keys.hpp"
#include "console/program.hpp"
#include "platform/realtime/screenshot.hpp"
#include "platform/realtime/signal_watcher.hpp"
#include "platform/terminal/terminal_cells.hpp"
#include "platform/terminal/terminal_check.hpp"
#include "platform/terminal/terminal_colours.hpp"
#include "platform/terminal/terminal_glyphs.hpp"
#include "platform/terminal/terminal_keys.hpp"
#include "platform/terminal/terminal_replies.hpp"
#include "platform/terminal/sixel_picture.hpp"

namespace platform {

// What each terminal cell shows now, so that only changed cells are written.
struct TerminalCellCache {
  std::array<std::optional<TerminalCell>, console::kRows * console::kColumns> cells;
};

// The sixel picture: the cell size it is placed by and what it shows now.
struct SixelScreen {
  int cell_width = 0;
  int cell_height = 0;
  int limit_width = 0;  // the largest image the terminal takes, or 0
  int limit_height = 0;
  SixelPlacement placement;
  bool shown = false;  // whether `indices` is on the screen at `placement`
  std::array<std::uint8_t, console::kScreenWidth * console::kScreenHeight> indices{};
  std::array<std::uint8_t, console::kScreenWidth * console::kScreenHeight> next{};
  std::vector<std::uint8_t> enlarged;
  std::string encoded;
};

namespace {

constexpr int kFrameMs = 16;       // at most one screen update per refresh of a 60 Hz display
constexpr int kReplyWaitMs = 300;  // a terminal that has not answered by then never will

// Ends curses however the device's loop is left.
struct CursesSession {
  explicit CursesSession(const std::string& terminal_type) {
    screen_ = newterm(terminal_type.c_str(), stdout, stdin);
    set_term(screen_);
    cbreak();  // Ctrl+C stays a signal, which ends the game the orderly way
    // Ctrl+S and Ctrl+Q are keys, not flow control that would freeze the
    // picture; curses keeps this mode as its own for every return from the shell.
    termios modes{};
    if (tcgetattr(STDIN_FILENO, &modes) == 0) {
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

// With COLORTERM promising 24-bit colour, the terminal type's "-direct"
// variant, whose colour numbers are RGB values, where terminfo has one.
std::string terminal_type() {
  const char* named = std::getenv("TERM");
  const std::string term = named != nullptr ? named : "";
  const char* colourterm = std::getenv("COLORTERM");
  const std::string_view promise = colourterm != nullptr ? colourterm : "";
  if (promise != "truecolor" && promise != "24bit") return term;
  const std::size_t dash = term.find('-');
  const std::string direct = term.substr(0, dash) + "-direct";
  return terminal_type_exists(direct) ? direct : term;
}

// Whether the locale's character set has `ch`.
bool representable(char32_t ch) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  return std::wcrtomb(bytes, static_cast<wchar_t>(ch), &state) != static_cast<std::size_t>(-1);
}

bool write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Asks the terminal what it can draw; keys typed meanwhile come back in `typed`.
TerminalReplies ask_terminal() {
  TerminalReplies replies;
  if (!write_all(kTerminalQuestions)) return replies;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyWaitMs);
  std::string bytes;
  while (!replies.answered) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (left <= 0 || poll(&in, 1, static_cast<int>(left)) <= 0) break;
    char chunk[256];
    const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
    if (got <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
    replies = read_replies(bytes);
  }
  return replies;
}

// The cell size in pixels from the kernel, where the terminal tells it (xterm, foot do).
bool cell_size_from_kernel(int& width, int& height) {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_xpixel == 0 || size.ws_col == 0 || size.ws_row == 0) {
    return false;
  }
  width = size.ws_xpixel / size.ws_col;
  height = size.ws_ypixel / size.ws_row;
  return width > 0 && height > 0;
}

// Ctrl+Z: the main thread suspends the game once it has given the terminal back.
std::atomic<bool> g_suspend_requested{false};
int g_suspend_wake_fd = -1;

extern "C" void request_suspend(int) {
  g_suspend_requested = true;
  const char byte = 'z';
  [[maybe_unused]] const auto written = write(g_suspend_wake_fd, &byte, 1);
}

void catch_suspend() {
  struct sigaction action {};
  action.sa_handler = request_suspend;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTSTP, &action, nullptr);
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
  // Resizes and Ctrl+Z must reach this thread, whose poll they interrupt;
  // the threads started below (audio, game) inherit the blocked mask.
  sigset_t main_thread_signals;
  sigemptyset(&main_thread_signals);
  sigaddset(&main_thread_signals, SIGWINCH);
  sigaddset(&main_thread_signals, SIGTSTP);
  pthread_sigmask(SIG_BLOCK, &main_thread_signals, nullptr);
  // Ours rather than curses' own handler, which would run on whichever thread and draw from there.
  g_suspend_wake_fd = wake_write_;
  catch_suspend();
  // Off the way to the intro; its one line waits until curses has given the screen back.
  std::string no_audio;
  if (volume_ > 0) open_speaker_in_background(volume_, [&no_audio](const std::string& reason) { no_audio = reason; });
  shown_ = std::make_unique<TerminalCellCache>();
  std::optional<GameThread> game;
  {
    const CursesSession curses(terminal_type());
    utf8_ = std::string_view(nl_langinfo(CODESET)) == "UTF-8";
    if (has_colors()) {
      start_color();
      depth_ = colour_depth(COLORS, COLOR_PAIRS, tigetflag("RGB") > 0);
      // Everything around the picture is black, whatever the terminal's own background.
      const int black = colour_pair(7, 0, depth_);
      init_extended_pair(black, terminal_colour(7, depth_), terminal_colour(0, depth_));
      bkgdset(' ' | COLOR_PAIR(black));
    }
    if (sixel_wanted_) start_sixel();
    console::start_console(*this, console::ConsoleStart{start_flags(0), console::kTextMode});
    const SignalWatcher signals;  // stops before this device goes
    game.emplace(entry, [this] { wake_main_thread(); });
    pthread_sigmask(SIG_UNBLOCK, &main_thread_signals, nullptr);
    draw_all();
    bool dirty = false;
    bool terminal_gone = false;  // after a hang-up stdin stays "ready": stop watching it
    auto last_draw = std::chrono::steady_clock::now();
    while (!game->done()) {
      std::array<pollfd, 2> fds = {pollfd{terminal_gone ? -1 : STDIN_FILENO, POLLIN, 0}, pollfd{wake_read_, POLLIN, 0}};
      int timeout = -1;
      if (dirty) {
        const auto since =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - last_draw);
        timeout = static_cast<int>(std::max<std::int64_t>(0, kFrameMs - since.count()));
      }
      const int ready = poll(fds.data(), fds.size(), timeout);
      if (g_suspend_requested.exchange(false)) suspend();
      if (ready < 0 && errno == EINTR) read_keys();  // a resize: ncurses reports it as a key
      if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
        char drain[64];
        while (read(wake_read_, drain, sizeof drain) > 0) {
        }
        redraw_requested_ = false;
        dirty = true;
      }
      if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP)) != 0) read_keys();
      if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
        terminal_gone = true;
        console::request_end();
      }
      if (dirty && std::chrono::steady_clock::now() - last_draw >= std::chrono::milliseconds(kFrameMs)) {
        draw();
        dirty = false;
        last_draw = std::chrono::steady_clock::now();
      }
    }
    game->join();
  }
  signal(SIGTSTP, SIG_DFL);
  close_speaker();
  if (!no_audio.empty()) std::cerr << "flammikorn: no audio device (" << no_audio << "); the game ran silently\n";
  if (!unsaved_screenshot_.empty()) std::cerr << "flammikorn: cannot write " << unsaved_screenshot_ << "\n";
  game->report_error();  // the terminal is restored by now
  const bool recorded = finish_recording();
  const bool shots_written = unsaved_screenshot_.empty();
  return game->exit_status() == 0 && (!recorded || !shots_written) ? 1 : game->exit_status();
}

void TerminalDevice::suspend() {
  endwin();  // the shell gets the terminal back as it was
  signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);  // stopped here until `fg`
  catch_suspend();
  draw_all();  // curses takes the terminal again; everything is drawn anew
}

void TerminalDevice::take_screenshot() {
  console::copy_screen(*screen_);
  const Screenshot shot = save_screenshot(*screen_, std::time(nullptr));
  // Nothing on the screen: a failure is said once the terminal is given back.
  if (!shot.error.empty() && unsaved_screenshot_.empty()) unsaved_screenshot_ = shot.path + ": " + shot.error;
}

void TerminalDevice::read_keys() {
  // ncurses' input, one wget_wch at a time.
  struct Source final : CursesInputSource {
    std::optional<CursesInput> next() override {
      wint_t ch = 0;
      const int kind = wget_wch(stdscr, &ch);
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
  };
  struct Sink final : TerminalInputSink {
    explicit Sink(TerminalDevice& device) : device_(device) {}
    void key(const console::KeyPress& press) override {
      // Ctrl+F12 is the device's, as on the desktop: the game never sees it.
      static const console::KeyPress kScreenshotKey = *console::function_key(12, console::Modifier::ctrl);
      if (press.character == 0 && press.scan == kScreenshotKey.scan) {
        device_.take_screenshot();
      } else {
        device_.press(press);
      }
    }
    void resized() override { device_.draw_all(); }
    TerminalDevice& device_;
  };
  Source source;
  Sink sink(*this);
  decode_terminal_input(source, sink);
}

void TerminalDevice::start_sixel() {
  const TerminalReplies replies = ask_terminal();
  for (auto typed = replies.typed.rbegin(); typed != replies.typed.rend(); ++typed) {
    ungetch(static_cast<unsigned char>(*typed));  // pushed back last first
  }
  if (!replies.sixel) return;
  auto sixel = std::make_unique<SixelScreen>();
  sixel->cell_width = replies.cell_width;
  sixel->cell_height = replies.cell_height;
  sixel->limit_width = replies.sixel_width;
  sixel->limit_height = replies.sixel_height;
  // Cell sizes as the terminal said, else as it told the kernel, else from
  // the pixels of its text area or (capped, so the last choice) its sixel area.
  if (sixel->cell_width == 0 && !cell_size_from_kernel(sixel->cell_width, sixel->cell_height)) {
    const int width = replies.area_width > 0 ? replies.area_width : replies.sixel_width;
    const int height = replies.area_width > 0 ? replies.area_height : replies.sixel_height;
    sixel->cell_width = width / COLS;
    sixel->cell_height = height / LINES;
  }
  if (sixel->cell_width > 0 && sixel->cell_height > 0) sixel_ = std::move(sixel);
}

void TerminalDevice::draw_all() {
  for (auto& cell : shown_->cells) cell.reset();
  if (sixel_) {
    sixel_->shown = false;
    // A terminal that tells the kernel its pixels (xterm does) may have changed its font.
    cell_size_from_kernel(sixel_->cell_width, sixel_->cell_height);
  }
  clearok(stdscr, TRUE);
  draw();
}

// A network game's status, in the terminal's title.
void TerminalDevice::show_network_status() {
  const std::string status = network_status();
  if (status == shown_status_) return;
  shown_status_ = status;
  std::fputs(("\033]2;Flammikorn: " + status + "\007").c_str(), stdout);
  std::fflush(stdout);
}

void TerminalDevice::draw() {
  show_network_status();
  console::copy_screen(*screen_);
  if (sixel_ && draw_sixel()) return;
  if (showing_sixel_) {  // the terminal became too small for pixels: blocks from a clean screen
    showing_sixel_ = false;
    layout_ = TerminalLayout{};
  }
  draw_blocks();
}

bool TerminalDevice::draw_sixel() {
  SixelScreen& sixel = *sixel_;
  const SixelPlacement placement = sixel_placement(LINES, COLS, sixel.cell_width, sixel.cell_height);
  if (!placement.fits) return false;
  console::render_pixels(*screen_, true, sixel.next);
  if (sixel.shown && placement == sixel.placement && sixel.next == sixel.indices) return true;
  if (!showing_sixel_ || placement != sixel.placement) {
    erase();  // black all round, nothing left of the last picture (which curses never knew of)
    clearok(stdscr, TRUE);
    refresh();
  }
  showing_sixel_ = true;
  too_small_ = false;
  sixel.placement = placement;
  sixel.indices = sixel.next;
  enlarge(sixel.indices, placement.width, placement.height, sixel.enlarged);
  sixel.encoded.clear();
  for (const SixelTile& tile :
       sixel_tiles(placement, sixel.cell_width, sixel.cell_height, sixel.limit_width, sixel.limit_height)) {
    sixel.encoded += "\x1b[" + std::to_string(tile.row + 1) + ";" + std::to_string(tile.column + 1) + "H";
    if (!encode_sixel(sixel.enlarged, placement.width, tile, sixel.encoded)) {
      sixel_.reset();  // libsixel failed: blocks from now on
      return false;
    }
  }
  sixel.shown = write_all(sixel.encoded);
  return true;
}

void TerminalDevice::draw_blocks() {
  const TerminalLayout layout = terminal_layout(*screen_, LINES, COLS);
  if (!layout.fits) {
    if (!too_small_) {
      too_small_ = true;
      erase();
      const bool full_size = LINES >= console::kRows - 1 && COLS >= console::kColumns;
      const bool umlauts = utf8_ || (representable(U'ö') && representable(U'ß'));
      std::wstring request = L"Flammikorn: bitte das Terminal auf 80 x ";
      request += full_size ? L"25 " : L"24 ";
      request += umlauts ? L"vergrößern" : L"vergroessern";
      mvaddnwstr(0, 0, request.c_str(), COLS);
      refresh();
    }
    return;
  }
  if (too_small_ || layout != layout_) {  // everything moves
    too_small_ = false;
    layout_ = layout;
    erase();
    for (auto& cell : shown_->cells) cell.reset();
  }
  std::array<TerminalCell, console::kColumns> row_cells;
  for (int row = 1; row <= console::kRows; ++row) {
    if (row == layout.left_out) continue;
    bool changed = false;
    for (int column = 1; column <= console::kColumns; ++column) {
      row_cells[static_cast<std::size_t>(column - 1)] = terminal_cell(*screen_, row, column);
      auto& shown = shown_->cells[static_cast<std::size_t>((row - 1) * console::kColumns + column - 1)];
      if (shown && *shown == row_cells[static_cast<std::size_t>(column - 1)]) continue;
      changed = true;
      shown = row_cells[static_cast<std::size_t>(column - 1)];
      if (utf8_) put_cell(layout.terminal_row(row), layout.left + column - 1, shown->glyph, 0, *shown);
    }
    // Spelt umlauts move what follows them: the row is written whole.
    if (changed && !utf8_) {
      const NarrowRow narrow = narrow_row(row_cells, representable);
      for (std::size_t i = 0; i < narrow.size(); ++i) {
        const NarrowCell& n = narrow[i];
        put_cell(layout.terminal_row(row), layout.left + static_cast<int>(i), static_cast<char32_t>(n.character),
                 n.line_drawing, TerminalCell{U' ', n.foreground, n.background, n.blink});
      }
    }
  }
  refresh();
}

void TerminalDevice::put_cell(int y, int x, char32_t glyph, char line_drawing, const TerminalCell& colours) {
  attr_t attributes = colours.blink ? A_BLINK : A_NORMAL;
  int pair = 0;
  if (depth_ != ColourDepth::none) {
    if (depth_ == ColourDepth::eight && (colours.foreground & 8) != 0) attributes |= A_BOLD;
    pair = colour_pair(colours.foreground, colours.background, depth_);
    init_extended_pair(pair, terminal_colour(colours.foreground, depth_), terminal_colour(colours.background, depth_));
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
