#pragma once
// How the console leaves the game's thread: a programming error (an argument
// out of range) or the end of the program. Both unwind to the entry point,
// which restores the device before it reports and exits, or go to its hook.
#include <stdexcept>
#include <string>

namespace console {

inline constexpr int kProgrammingErrorStatus = 70;

class ProgrammingError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Thrown by end_program once the console has wound down.
struct ProgramEnded {
  int status = 0;
};

// Stops with "operation: what is wrong".
[[noreturn]] void fail(const char* operation, const std::string& problem);

// An entry point that cannot unwind the game's thread (the web page, built
// without C++ exceptions to stay small) is handed the end here instead of the
// throw: `status`, and the error's text or "". It is not to return.
using EndHook = void (*)(int status, const char* message);
void set_end_hook(EndHook hook);
// Calls the hook, if there is one.
void hand_end_to_hook(int status, const char* message);

}  // namespace console
