#pragma once
// How the console leaves the game's thread: a programming error (an argument
// out of range) or the end of the program. Both unwind to the entry point,
// which restores the device before it reports and exits.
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

}  // namespace console
