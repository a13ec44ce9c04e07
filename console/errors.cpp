#include "console/errors.hpp"

namespace console {

void fail(const char* operation, const std::string& problem) {
  throw ProgrammingError(std::string(operation) + ": " + problem);
}

}  // namespace console
