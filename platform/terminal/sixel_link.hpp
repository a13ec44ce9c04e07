#pragma once
// The way sixel pictures go to the terminal over a link of any speed. Each
// frame is followed by a question (primary device attributes) that the
// terminal answers only once it has drawn all before it, so its answer
// says the frame has landed, however much the link buffers on the way.
// One frame is on the way at a time: pictures made meanwhile wait, and the
// newest of them goes next (the frames between are never sent). Bytes go
// out through a descriptor of the terminal's own that never blocks, so
// keys are read while a large frame crawls out.
#include <chrono>
#include <cstddef>
#include <string>

namespace platform {

class SixelLink {
 public:
  using Clock = std::chrono::steady_clock;

  SixelLink() = default;
  ~SixelLink();
  SixelLink(const SixelLink&) = delete;
  SixelLink& operator=(const SixelLink&) = delete;

  // Opens the terminal of standard output again, non-blocking; false if it cannot.
  bool open();
  // Writes to `fd` instead (non-blocking), which the link closes when it goes.
  void adopt(int fd) { fd_ = fd; }

  // Whether a new frame may go: the last one is written and answered.
  bool idle() const { return queued_.empty() && unanswered_ == 0; }
  // Queues `frame` (whole sixel images) and the question after it.
  void send(const std::string& frame, Clock::time_point now);
  // Queues the question alone, after what curses has written: its answer
  // says that has landed. `allowance` is as many bytes as it may have been.
  void ask(std::size_t allowance, Clock::time_point now);
  // Whether bytes wait to be written (poll for POLLOUT on `fd()`).
  bool has_bytes() const { return !queued_.empty(); }
  // Whether an answer is still to come.
  bool awaits_answer() const { return unanswered_ > 0; }
  int fd() const { return fd_; }
  // Writes what the terminal takes now; false when it has gone.
  bool write_some();
  // An answer to the question came.
  void answered(Clock::time_point now);
  // Drops what is not yet written, ending an image cut short, so that
  // curses may write again.
  void abandon();

  // Whether the link is slower than `bytes_per_second`: the frame on the
  // way has not landed in the time it would take at that speed (and a
  // second for the way back), or the last large frame took longer.
  bool slower_than(double bytes_per_second, Clock::time_point now) const;
  // Bytes a second the last large frame came at, or 0 before one has.
  double rate() const { return last_rate_; }
  // When slower_than() could become true without anything else happening.
  Clock::time_point deadline(double bytes_per_second) const;

 private:
  int fd_ = -1;
  std::string queued_;
  std::size_t written_ = 0;       // of `queued_`
  std::size_t image_bytes_ = 0;   // of the frame on the way, question excluded
  bool timed_ = false;            // whether `image_bytes_` are counted, not allowed for
  bool inside_image_ = false;     // the bytes written so far end inside a DCS
  int unanswered_ = 0;            // questions written, not yet answered
  Clock::time_point sent_at_{};   // when the frame on the way was queued
  double last_rate_ = 0;          // bytes a second of the last large frame, or 0
};

}  // namespace platform
