#include "platform/terminal/job_control.hpp"

#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>

namespace platform {
namespace {

std::atomic<bool> g_suspend_requested{false};
std::atomic<unsigned> g_continues{0};        // SIGCONTs so far
std::atomic<unsigned> g_continues_at_stop{0};  // as many as there were at the last Ctrl+Z
unsigned g_continues_seen = 0;               // main thread: those already answered
int g_wake_fd = -1;

static_assert(std::atomic<unsigned>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void wake() {
  const char byte = 'j';
  [[maybe_unused]] const auto written = write(g_wake_fd, &byte, 1);
}

extern "C" void on_stop_request(int) {
  g_continues_at_stop = g_continues.load();
  g_suspend_requested = true;
  wake();
}

extern "C" void on_continue(int) {
  ++g_continues;
  wake();
}

void set_handler(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, nullptr);
}

// Stops the process, or its whole group, with `signal_number` at its default action.
void stop_with(int signal_number, bool whole_group = false) {
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  set_handler(signal_number, SIG_DFL);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  if (whole_group) {
    kill(0, signal_number);
  } else {
    raise(signal_number);  // stopped here until continued
  }
}

}  // namespace

sigset_t job_control_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : {SIGTSTP, SIGCONT, SIGWINCH}) sigaddset(&set, s);
  return set;
}

void catch_job_control(int wake_fd) {
  g_wake_fd = wake_fd;
  g_continues_seen = g_continues.load();
  set_handler(SIGTSTP, on_stop_request);
  set_handler(SIGCONT, on_continue);
}

void release_job_control() {
  set_handler(SIGTSTP, SIG_DFL);
  set_handler(SIGCONT, SIG_DFL);
}

bool suspend_requested() { return g_suspend_requested.exchange(false); }

bool continued_unasked() {
  const unsigned now = g_continues.load();
  const bool unasked = now != g_continues_seen;
  g_continues_seen = now;
  return unasked;
}

void without_sigttou(const std::function<void()>& touch_terminal) {
  sigset_t ttou, before;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &before);
  touch_terminal();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void suspend(const std::function<void()>& give_back, bool whole_job) {
  without_sigttou(give_back);
  // A SIGCONT since the SIGTSTP means the shell has let the job go on already:
  // stopping now would wait for one that never comes.
  if (whole_job || g_continues.load() == g_continues_at_stop.load()) stop_with(SIGTSTP, whole_job);
  set_handler(SIGTSTP, on_stop_request);
  wait_for_foreground();
  g_continues_seen = g_continues.load();
}

void wait_for_foreground() {
  for (;;) {
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    if (foreground < 0 || foreground == getpgrp()) return;  // ours, or no controlling terminal
    const unsigned continues = g_continues.load();
    stop_with(SIGTTOU);  // as a job in the background that writes to the terminal
    // Not stopped at all (an orphaned process group is not): waiting would spin.
    if (g_continues.load() == continues) return;
  }
}

}  // namespace platform
