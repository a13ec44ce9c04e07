#pragma once
// flammikorn --record FILE: every key that reaches the keyboard watcher, with
// its time on the console clock, as a script for flammikorn-replay --script:
// a comment line naming the version and the date, the keyboard flags the
// console started with when they are not the replay's (flags:N), then one
// "+MS KEY" line a press.
#include <cstdint>
#include <cstdio>
#include <string>

#include "console/clock.hpp"
#include "console/input.hpp"

namespace platform {

class SessionRecorder {
 public:
  SessionRecorder() = default;
  ~SessionRecorder();
  SessionRecorder(const SessionRecorder&) = delete;
  SessionRecorder& operator=(const SessionRecorder&) = delete;

  // Starts `path` with its first lines; the reason when it cannot be written.
  std::string start(const std::string& path, const std::string& heading, std::uint8_t keyboard_flags);
  // A key reached the keyboard watcher, pressed at `at` on the console clock.
  void key(const console::KeyPress& press, console::Nanos at);
  // Ends the file; the reason when some of it could not be written.
  std::string finish();

 private:
  std::FILE* file_ = nullptr;
  long long last_ms_ = 0;
  int error_ = 0;  // the first errno of a failed write
};

}  // namespace platform
