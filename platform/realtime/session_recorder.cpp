#include "platform/realtime/session_recorder.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "console/keys.hpp"

namespace platform {

SessionRecorder::~SessionRecorder() {
  finish();
}

std::string SessionRecorder::start(const std::string& path, const std::string& heading, std::uint8_t keyboard_flags) {
  file_ = std::fopen(path.c_str(), "w");
  if (file_ == nullptr) return std::strerror(errno);
  if (std::fprintf(file_, "# %s\n", heading.c_str()) < 0 ||
      (keyboard_flags != 0 && std::fprintf(file_, "flags:%u\n", keyboard_flags) < 0) || std::fflush(file_) != 0) {
    error_ = errno;
  }
  return error_ != 0 ? std::strerror(error_) : std::string();
}

void SessionRecorder::key(const console::KeyPress& press, console::Nanos at) {
  if (file_ == nullptr) return;
  // Whole milliseconds from the start, so that rounding never adds up; never
  // before the key before (a key read late may be stamped later than the next).
  const long long ms = std::max<long long>(last_ms_, at / console::kMillisecond);
  const auto name = console::key_name(press);
  const int written = name ? std::fprintf(file_, "+%lld %s\n", ms - last_ms_, name->c_str())
                           : std::fprintf(file_, "# +%lld a key the replay tool has no name for: %u %u\n",
                                          ms - last_ms_, press.character, press.scan);
  if (name) last_ms_ = ms;
  // Written at once: a session ended by a crash of the machine is still there.
  if ((written < 0 || std::fflush(file_) != 0) && error_ == 0) error_ = errno;
}

std::string SessionRecorder::finish() {
  if (file_ == nullptr) return error_ != 0 ? std::strerror(error_) : std::string();
  if (std::fclose(file_) != 0 && error_ == 0) error_ = errno;
  file_ = nullptr;
  return error_ != 0 ? std::strerror(error_) : std::string();
}

}  // namespace platform
