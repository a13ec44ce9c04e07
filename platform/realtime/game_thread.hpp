#pragma once
// Runs the game on a thread of its own and tells the device's main thread
// when it has ended, and how.
#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace platform {

class GameThread {
 public:
  using Entry = void (*)();
  // `finished` runs on the game's thread once the game has ended.
  GameThread(Entry entry, std::function<void()> finished);
  ~GameThread();
  GameThread(const GameThread&) = delete;
  GameThread& operator=(const GameThread&) = delete;

  bool done() const { return done_.load(); }
  void join();
  // 0 for an orderly end, 70 after a programming error.
  int exit_status() const { return status_; }
  const std::string& error() const { return error_; }
  // After a programming error, its one line on standard error; call once the
  // device has put the screen back.
  void report_error() const;

 private:
  std::atomic<bool> done_{false};
  int status_ = 0;
  std::string error_;
  std::thread thread_;
};

}  // namespace platform
