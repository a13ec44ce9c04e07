#pragma once
// Functions of a library loaded at run time, so that a device maps the
// library only once it needs it.
#include <dlfcn.h>

#include <string>
#include <type_traits>

namespace platform {

// Sets `function` to `name` of `library`; the first that is missing is named in `error`.
template <typename Function>
void resolve_symbol(void* library, Function& function, const char* name, std::string& error) {
  function = reinterpret_cast<std::remove_reference_t<Function>>(dlsym(library, name));
  if (function == nullptr && error.empty()) error = std::string("the library lacks ") + name;
}

}  // namespace platform
