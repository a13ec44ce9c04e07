#pragma once
// Ctrl+Z, fg, bg and kill -CONT for a program that owns the terminal. Its
// modes read Ctrl+Z as a key, so that the terminal is given back before
// anything stops: a script that started the game would otherwise stop at
// once, and its shell take the terminal and write on the game's screen
// while the game is still restoring it. Signals only set flags and wake the
// main thread through a pipe; the main thread gives the terminal back,
// stops, and takes the terminal again only once its process group is the
// terminal's foreground. The restore runs with SIGTTOU blocked, so that it
// is done even when the shell has taken the terminal already, and a SIGCONT
// that comes before the game has stopped itself keeps it going.
#include <csignal>
#include <functional>

namespace platform {

// The signals the main thread takes; block them in every other thread
// (call before starting any) and unblock them in the main thread.
sigset_t job_control_signals();

// Catches SIGTSTP and SIGCONT; each writes a byte to `wake_fd`.
void catch_job_control(int wake_fd);
// Puts SIGTSTP and SIGCONT back to their defaults.
void release_job_control();

// Whether Ctrl+Z (SIGTSTP) came since the last call.
bool suspend_requested();
// Whether a SIGCONT came since the last call that no suspend() here waited for
// (kill -STOP and kill -CONT, a job stopped by a read in the background).
bool continued_unasked();

// Calls `give_back` with SIGTTOU blocked, stops, and returns once the
// process group is in the foreground again (stopping once more while it is
// not, as after `bg`). `whole_job` (Ctrl+Z read as a key) stops the process
// group, a script that started the game too, only now that the terminal is
// the shell's again; otherwise (a SIGTSTP) the process alone, unless a
// SIGCONT came meanwhile.
void suspend(const std::function<void()>& give_back, bool whole_job);

// Stops until the process group is the terminal's foreground, where it has one.
void wait_for_foreground();

// Runs `touch_terminal` with SIGTTOU blocked.
void without_sigttou(const std::function<void()>& touch_terminal);

}  // namespace platform
