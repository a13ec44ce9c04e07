#pragma once
// Xlib reads the locale's compose table when SDL opens its input method: for
// a UTF-8 locale half a megabyte of text, parsed anew at every start (about
// 8 ms, most of SDL's start) unless Xlib may keep the parsed table in a cache.
// It keeps one only in a directory it is shown, and never for root.
#include <functional>
#include <optional>
#include <string>

namespace platform {

// The directory to show Xlib (XCOMPOSECACHE), or nothing where Xlib has a
// cache already, or would not use one. `environment` reads a variable (null
// when unset), `exists` tells whether a path exists.
std::optional<std::string> compose_cache_folder(const std::function<const char*(const char*)>& environment,
                                                const std::function<bool(const std::string&)>& exists,
                                                bool root);

// Makes that directory, as the user's own, and names it to Xlib.
void use_compose_cache();

}  // namespace platform
