#include "platform/terminal/sixel_link.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "platform/terminal/terminal_io.hpp"

namespace platform {
namespace {

constexpr std::string_view kQuestion = "\x1b[c";
constexpr std::size_t kMeasuredFrame = 4096;  // smaller frames measure the latency more than the speed
constexpr std::size_t kChunk = 1024;          // at most this much at a time, so that keys stay prompt

}  // namespace

SixelLink::~SixelLink() {
  if (fd_ >= 0) close(fd_);
}

bool SixelLink::open() {
  const char* name = ttyname(STDOUT_FILENO);
  if (name == nullptr) return false;
  fd_ = ::open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  return fd_ >= 0;
}

void SixelLink::send(const std::string& frame, Clock::time_point now) {
  queued_.assign(frame);
  queued_ += kQuestion;
  written_ = 0;
  image_bytes_ = frame.size();
  timed_ = true;
  sent_at_ = now;
}

void SixelLink::ask(std::size_t allowance, Clock::time_point now) {
  queued_.assign(kQuestion);
  written_ = 0;
  image_bytes_ = allowance;
  timed_ = false;
  sent_at_ = now;
}

bool SixelLink::write_some() {
  while (written_ < queued_.size()) {
    const std::size_t length = std::min(kChunk, queued_.size() - written_);
    const ssize_t done = write(fd_, queued_.data() + written_, length);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (done <= 0) return false;
    // Whether the last byte out leaves the terminal inside an image: sixel data hold no Esc but the DCS's and ST's.
    const std::string_view out(queued_.data() + written_, static_cast<std::size_t>(done));
    if (const std::size_t last = out.rfind('\x1b'); last != std::string_view::npos) {
      inside_image_ = last + 1 == out.size() || out[last + 1] == 'P';  // a lone Esc may be half an ST
    }
    written_ += static_cast<std::size_t>(done);
  }
  queued_.clear();
  written_ = 0;
  ++unanswered_;
  inside_image_ = false;
  return true;
}

void SixelLink::answered(Clock::time_point now) {
  if (unanswered_ == 0) return;
  --unanswered_;
  if (unanswered_ == 0 && timed_ && image_bytes_ >= kMeasuredFrame) {
    const double seconds = std::chrono::duration<double>(now - sent_at_).count();
    last_rate_ = static_cast<double>(image_bytes_) / std::max(seconds, 0.001);
  }
}

void SixelLink::abandon() {
  if (inside_image_) write_all("\x1b\\");  // what the terminal got of the image ends here
  inside_image_ = false;
  queued_.clear();
  written_ = 0;
}

SixelLink::Clock::time_point SixelLink::deadline(double bytes_per_second) const {
  const auto allowance = std::chrono::duration<double>(static_cast<double>(image_bytes_) / bytes_per_second + 1.0);
  return sent_at_ + std::chrono::duration_cast<Clock::duration>(allowance);
}

bool SixelLink::slower_than(double bytes_per_second, Clock::time_point now) const {
  if (last_rate_ > 0 && last_rate_ < bytes_per_second) return true;
  return !idle() && now > deadline(bytes_per_second);
}

}  // namespace platform
