/*
 * One thread takes the blocked signals with sigwait and turns end signals into
 * console::request_end(), until the destructor sends kStopWatching and joins it.
 */
#include "platform/realtime/signal_watcher.hpp"

#include <pthread.h>

#include "console/input.hpp"

namespace platform {
namespace {

// Sent to the watcher by its own destructor; never a request to end.
constexpr int kStopWatching = SIGUSR1;

sigset_t watched_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, kStopWatching}) sigaddset(&set, s);
  return set;
}

}  // namespace

void block_end_signals() {
  const sigset_t set = watched_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SignalWatcher::SignalWatcher() {
  // Before the thread starts, so that it inherits the mask sigwait relies on.
  block_end_signals();
  thread_ = std::thread([] {
    const sigset_t set = watched_signals();
    for (;;) {
      int received = 0;
      if (sigwait(&set, &received) != 0 || received == kStopWatching) return;
      console::request_end();
    }
  });
}

SignalWatcher::~SignalWatcher() {
  // Blocked in the watcher, this signal stays pending if sigwait is not yet running, so the join
  // still returns.
  pthread_kill(thread_.native_handle(), kStopWatching);
  thread_.join();
}

}  // namespace platform
