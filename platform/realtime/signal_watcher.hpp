#pragma once
// SIGINT, SIGTERM, SIGHUP and SIGQUIT end the program the orderly way. They are blocked
// in every thread and taken by one watcher thread with sigwait, so nothing
// runs in a signal handler.
#include <csignal>
#include <thread>

namespace platform {

// Blocks the end signals in the calling thread and every thread it starts
// later: call it first thing in main, before any library starts a thread.
void block_end_signals();

// Turns end signals into console::request_end() while it lives. The device
// whose run() it serves must outlive it.
class SignalWatcher {
 public:
  SignalWatcher();
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

 private:
  std::thread thread_;
};

}  // namespace platform
