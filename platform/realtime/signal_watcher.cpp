#include "platform/realtime/signal_watcher.hpp"

#include <pthread.h>

#include "console/input.hpp"

namespace platform {
namespace {
// Sent to the watcher by its own destructor; never a request to end.
constexpr int kStopWatching = SIGUSR1;
}  // namespace

SignalWatcher::SignalWatcher() {
  sigemptyset(&signals_);
  for (const int s : {SIGINT, SIGTERM, SIGHUP, kStopWatching}) sigaddset(&signals_, s);
  pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
  thread_ = std::thread([this] {
    for (;;) {
      int received = 0;
      if (sigwait(&signals_, &received) != 0 || received == kStopWatching) return;
      console::request_end();
    }
  });
}

SignalWatcher::~SignalWatcher() {
  pthread_kill(thread_.native_handle(), kStopWatching);
  thread_.join();
}

}  // namespace platform
