/*
 * Runs an entry function on a thread, turns the two exceptions it knows into an exit status, and
 * calls `finished` last.
 */
#include "platform/realtime/game_thread.hpp"

#include <iostream>

#include "console/errors.hpp"

namespace platform {

// thread_ is declared last, so the members its function writes are initialised before it starts.
GameThread::GameThread(Entry entry, std::function<void()> finished)
    : thread_([this, entry, finished = std::move(finished)] {
        try {
          entry();
        } catch (const console::ProgramEnded& end) {
          status_ = end.status;
        } catch (const console::ProgrammingError& error) {
          status_ = console::kProgrammingErrorStatus;
          error_ = error.what();
        }
        // Stored after status_ and error_, so whoever sees done() return true also sees their
        // final values.
        done_ = true;
        finished();
      }) {}

void GameThread::report_error() const {
  if (status_ == console::kProgrammingErrorStatus) std::cerr << "flammikorn: programming error: " << error_ << "\n";
}

GameThread::~GameThread() {
  join();
}

void GameThread::join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace platform
