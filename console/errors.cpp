/*
 * Keeps one end hook for the whole program and reports a programming error to it first, then as an
 * exception.
 */
#include "console/errors.hpp"

namespace console {

namespace {
EndHook g_end_hook = nullptr;
}  // namespace

void set_end_hook(EndHook hook) {
  g_end_hook = hook;
}

void hand_end_to_hook(int status, const char* message) {
  if (g_end_hook != nullptr) g_end_hook(status, message);
}

void fail(const char* operation, const std::string& problem) {
  const std::string message = std::string(operation) + ": " + problem;
  // Goes before the throw, which is reached only without a hook or when the hook returns.
  hand_end_to_hook(kProgrammingErrorStatus, message.c_str());
  throw ProgrammingError(message);
}

}  // namespace console
