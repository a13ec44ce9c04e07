/*
 * Wraps dlopen and dlsym, turning a null result from either into error text for the caller.
 */
#include "platform/loader/runtime_library.hpp"

#include <dlfcn.h>

namespace platform {

// RTLD_NOW makes unresolved symbols fail here rather than at a later call.
RuntimeLibrary::RuntimeLibrary(const char* file) : handle_(dlopen(file, RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ == nullptr) {
    const char* why = dlerror();
    error_ = why != nullptr ? why : std::string(file) + " could not be opened";
  }
}

void* RuntimeLibrary::symbol(const char* name) {
  void* found = dlsym(handle_, name);
  if (found == nullptr && error_.empty()) error_ = std::string("the library lacks ") + name;
  return found;
}

}  // namespace platform
