#pragma once
// SIGINT, SIGTERM and SIGHUP end the program the orderly way. They are blocked
// in every thread and taken by one watcher thread with sigwait, so nothing
// runs in a signal handler. Construct before any other thread starts.
#include <csignal>
#include <thread>

namespace platform {

class SignalWatcher {
 public:
  SignalWatcher();
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

 private:
  sigset_t signals_{};
  std::thread thread_;
};

}  // namespace platform
