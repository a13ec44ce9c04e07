#include "platform/terminal/sixel_link.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

using platform::SixelLink;
using namespace std::chrono_literals;

constexpr double kSlowest = 1000;  // bytes a second, the terminal device's own floor

// A non-blocking pipe whose reading end takes what the link wrote.
struct Pipe {
  Pipe() {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
    read_end = ends[0];
    write_end = ends[1];
  }
  ~Pipe() {
    close(read_end);
    if (write_end >= 0) close(write_end);
  }
  std::string drained() const {
    std::string all;
    char buffer[4096];
    for (ssize_t got; (got = read(read_end, buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<std::size_t>(got));
    return all;
  }
  int read_end = -1;
  int write_end = -1;
};

TEST(SixelLinkTest, TheRateIsJudgedOnlyOnFramesLargeEnoughToTime) {
  struct Case {
    std::size_t bytes;
    std::chrono::milliseconds answered_after;
    bool too_slow;
    bool question_only = false;  // after characters curses wrote: their size is a guess, not timed
  };
  const Case cases[] = {
      {60, 800ms, false},     // a small frame times the answer's latency, not the link
      {8192, 500ms, false},   // 16 KB a second
      {8192, 20000ms, true},  // 410 bytes a second
      {16384, 20000ms, false, true},
  };
  for (const Case& c : cases) {
    Pipe terminal;
    SixelLink link;
    link.adopt(terminal.write_end);
    terminal.write_end = -1;  // the link's now
    const auto sent = SixelLink::Clock::time_point{} + 1h;
    if (c.question_only) {
      link.ask(c.bytes, sent);
    } else {
      link.send("\x1bPq" + std::string(c.bytes - 5, '?') + "\x1b\\", sent);
    }
    ASSERT_TRUE(link.write_some());
    link.answered(sent + c.answered_after);
    EXPECT_EQ(link.slower_than(kSlowest, sent + c.answered_after), c.too_slow) << c.bytes << " bytes";
  }
}

TEST(SixelLinkTest, AnImageCutShortIsEndedWhereverTheWriteStopped) {
  // The pipe takes exactly one chunk (1024 bytes) of the frame; what was
  // written of it ends as `cut` says, and abandoning writes what the terminal needs.
  struct Case {
    const char* cut;
    std::string frame;
    std::string ended_with;
  };
  const std::string image_then_esc = "\x1bPq" + std::string(1020, '?') + "\x1b\\";          // the ST's Esc is byte 1023
  const std::string inside = "\x1bPq" + std::string(2000, '?') + "\x1b\\";                  // cut in its data
  const std::string whole_then_next = "\x1bPq" + std::string(1019, '?') + "\x1b\\" + inside;  // cut after an ST
  const Case cases[] = {
      {"after a lone Esc", image_then_esc, "\x1b\\"},
      {"inside the data", inside, "\x1b\\"},
      {"after a whole image", whole_then_next, ""},
  };
  for (const Case& c : cases) {
    Pipe terminal;
    ASSERT_EQ(fcntl(terminal.write_end, F_SETPIPE_SZ, 4096), 4096);
    ASSERT_EQ(write(terminal.write_end, std::string(3072, 'x').data(), 3072), 3072);
    SixelLink link;
    link.adopt(terminal.write_end);
    terminal.write_end = -1;
    link.send(c.frame, SixelLink::Clock::now());
    ASSERT_TRUE(link.write_some());
    ASSERT_EQ(terminal.drained().size(), 3072u + 1024u) << c.cut;
    // abandon() writes to standard output, the terminal curses writes to.
    Pipe stdout_pipe;
    const int saved = dup(STDOUT_FILENO);
    dup2(stdout_pipe.write_end, STDOUT_FILENO);
    link.abandon();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    EXPECT_EQ(stdout_pipe.drained(), c.ended_with) << c.cut;
  }
}

}  // namespace
