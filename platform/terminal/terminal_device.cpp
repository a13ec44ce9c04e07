#include "platform/terminal/terminal_device.hpp"

#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cwchar>
#include <iostream>
#include <optional>

#include "console/errors.hpp"
#include "console/input.hpp"
#include "console/program.hpp"
#include "platform/realtime/signal_watcher.hpp"
#include "platform/realtime/speaker.hpp"
#include "platform/terminal/terminal_cells.hpp"
#include "platform/terminal/terminal_keys.hpp"

namespace platform {

// What each terminal cell shows now, so that only changed cells are written.
struct TerminalCellCache {
  std::array<std::optional<TerminalCell>, console::kRows * console::kColumns> cells;
};

namespace {

constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
constexpr int kFrameMs = 16;  // at most one screen update per refresh of a 60 Hz display

// Ends curses however the device's loop is left.
struct CursesSession {
  CursesSession() {
    initscr();
    cbreak();  // Ctrl+C stays a signal, which ends the game the orderly way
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
  }
  CursesSession(const CursesSession&) = delete;
  CursesSession& operator=(const CursesSession&) = delete;
};

bool make_pipe(int& read_end, int& write_end) {
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  read_end = fds[0];
  write_end = fds[1];
  return true;
}

}  // namespace

int TerminalDevice::play(GameThread::Entry entry) {
  std::setlocale(LC_ALL, "");
  TerminalDevice device;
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
  // Resizes must reach this thread, whose poll they interrupt; the threads
  // started below (audio, game) inherit the blocked mask.
  sigset_t resize;
  sigemptyset(&resize);
  sigaddset(&resize, SIGWINCH);
  pthread_sigmask(SIG_BLOCK, &resize, nullptr);
  // Opened before curses takes the screen, so that its one line stays readable.
  Speaker speaker;
  if (speaker.open()) {
    set_tones_follow_audio(true);
  } else {
    std::cerr << "flammikorn: no audio device (" << speaker.error() << "); the game runs silently\n";
  }
  shown_ = std::make_unique<TerminalCellCache>();
  std::optional<GameThread> game;
  {
    const CursesSession curses;
    colours_ = has_colors();
    if (colours_) start_color();
    console::start_console(*this, console::ConsoleStart{0, console::kTextMode});
    const SignalWatcher signals;  // stops before this device goes
    game.emplace(entry, [this] { wake_main_thread(); });
    pthread_sigmask(SIG_UNBLOCK, &resize, nullptr);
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
  game->report_error();  // the terminal is restored by now
  return game->exit_status();
}

void TerminalDevice::read_keys() {
  for (;;) {
    wint_t ch = 0;
    const int kind = wget_wch(stdscr, &ch);
    if (kind == ERR) return;
    if (kind == KEY_CODE_YES) {
      if (ch == KEY_RESIZE) {
        draw_all();
      } else if (const auto key = pc_key_from_curses_code(static_cast<int>(ch))) {
        console::key_pressed(*key);
      }
      continue;
    }
    if (ch != 27) {
      if (const auto key = pc_key_from_character(ch)) console::key_pressed(*key);
      continue;
    }
    wint_t next = 0;
    if (wget_wch(stdscr, &next) == ERR) {
      console::key_pressed(*pc_key_from_character(27));
      continue;
    }
    if (next == 27) {  // Esc twice: the first is a key, the second starts again
      console::key_pressed(*pc_key_from_character(27));
      unget_wch(next);
      continue;
    }
    wint_t after = 0;
    const bool more = wget_wch(stdscr, &after) != ERR;
    if ((next == '[' || next == 'O') && more) {
      drop_escape_sequence(next, after);
      continue;
    }
    if (more) unget_wch(after);  // typed right after an Alt key
    if (const auto key = pc_key_after_escape(next)) console::key_pressed(*key);
  }
}

void TerminalDevice::drop_escape_sequence(wint_t introducer, wint_t first) {
  // ncurses did not know this sequence. SS3 ends with its one character;
  // CSI runs on through parameter bytes to a final byte in 0x40..0x7E.
  if (introducer == 'O') return;
  wint_t ch = first;
  while (!(ch >= 0x40 && ch <= 0x7E)) {
    if (wget_wch(stdscr, &ch) == ERR) return;
  }
}

void TerminalDevice::draw_all() {
  for (auto& cell : shown_->cells) cell.reset();
  clearok(stdscr, TRUE);
  draw();
}

void TerminalDevice::draw() {
  if (LINES < console::kRows || COLS < console::kColumns) {
    if (!too_small_) {
      too_small_ = true;
      erase();
      mvaddnwstr(0, 0, L"Flammikorn: bitte das Terminal auf 80 x 25 vergrößern", COLS);
      refresh();
    }
    return;
  }
  if (too_small_) {
    too_small_ = false;
    erase();
    for (auto& cell : shown_->cells) cell.reset();
  }
  console::copy_screen(*screen_);
  for (int row = 1; row <= console::kRows; ++row) {
    for (int column = 1; column <= console::kColumns; ++column) {
      const TerminalCell cell = terminal_cell(*screen_, row, column);
      auto& shown = shown_->cells[static_cast<std::size_t>((row - 1) * console::kColumns + column - 1)];
      if (shown && *shown == cell) continue;
      shown = cell;
      attr_t attributes = cell.blink ? A_BLINK : A_NORMAL;
      int pair = 0;
      if (colours_) {
        const bool wide = COLORS >= 16 && COLOR_PAIRS > 256;
        const int fg =
            wide ? kCursesColour[cell.foreground & 7] + (cell.foreground & 8) : kCursesColour[cell.foreground & 7];
        const int bg = kCursesColour[cell.background & 7];
        if (!wide && (cell.foreground & 8) != 0) attributes |= A_BOLD;
        pair = 1 + (wide ? cell.foreground * 16 + cell.background : (cell.foreground & 7) * 8 + cell.background);
        init_pair(static_cast<short>(pair), static_cast<short>(fg), static_cast<short>(bg));
      }
      const wchar_t text[2] = {static_cast<wchar_t>(cell.glyph), L'\0'};
      cchar_t shown_char{};
      setcchar(&shown_char, text, attributes, static_cast<short>(pair), nullptr);
      mvadd_wch(row - 1, column - 1, &shown_char);
    }
  }
  refresh();
}

}  // namespace platform
