/*
 * Talks to the terminal by raw reads and writes, with no buffering of its own. The start-up
 * exchange switches the input modes, sends the questions, then gathers bytes until the replies are
 * complete or time runs out. The modes go back on every way out.
 */
#include "platform/terminal/terminal_io.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace platform {
namespace {

// Echo and line editing off while it lives, so that the answers are read as
// they come and never shown.
class QuietTerminal {
 public:
  // Where standard input is no terminal, nothing is changed and nothing is restored.
  QuietTerminal() {
    saved_ = tcgetattr(STDIN_FILENO, &modes_) == 0;
    if (!saved_) return;
    termios quiet = modes_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    // A read returns from one byte on; the time limit comes from poll instead.
    quiet.c_cc[VMIN] = 1;
    quiet.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  ~QuietTerminal() {
    if (saved_) tcsetattr(STDIN_FILENO, TCSANOW, &modes_);
  }
  QuietTerminal(const QuietTerminal&) = delete;
  QuietTerminal& operator=(const QuietTerminal&) = delete;

 private:
  termios modes_{};
  bool saved_ = false;
};

}  // namespace

bool write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // A write may take only part of the bytes, so the loop goes on with the rest.
    const ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

TerminalReplies ask_terminal(int wait_ms) {
  const QuietTerminal quiet;
  TerminalReplies replies;
  if (!write_all(kTerminalQuestions)) return replies;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  std::string bytes;
  while (!replies.answered) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd in{STDIN_FILENO, POLLIN, 0};
    // The time left is tested first, because poll waits without end on a negative timeout.
    if (left <= 0 || poll(&in, 1, static_cast<int>(left)) <= 0) break;
    char chunk[256];
    const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
    if (got <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
    // An answer may be split between reads, so everything received is parsed again.
    replies = read_replies(bytes);
  }
  return replies;
}

bool cell_size_from_kernel(int& width, int& height) {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_xpixel == 0 || size.ws_col == 0 || size.ws_row == 0) {
    return false;
  }
  // Division rounds down: 805 pixels over 80 columns give 10. On false the outputs may already be
  // overwritten.
  width = size.ws_xpixel / size.ws_col;
  height = size.ws_ypixel / size.ws_row;
  return width > 0 && height > 0;
}

}  // namespace platform
