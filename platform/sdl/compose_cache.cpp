#include "platform/sdl/compose_cache.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

std::optional<std::string> compose_cache_folder(const std::function<const char*(const char*)>& environment,
                                                const std::function<bool(const std::string&)>& exists,
                                                bool root) {
  if (root || environment("XCOMPOSECACHE") != nullptr) return std::nullopt;
  const char* home = environment("HOME");
  if (home == nullptr || *home != '/') return std::nullopt;
  // Xlib's own place in the home directory, where someone has made it.
  if (exists(std::string(home) + "/.compose-cache")) return std::nullopt;
  const char* cache = environment("XDG_CACHE_HOME");
  const std::string base = cache != nullptr && *cache == '/' ? std::string(cache) : std::string(home) + "/.cache";
  return base + "/flammikorn/compose";
}

namespace {

// Each missing directory of `path` in turn, only the user's to enter.
bool make_folders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

}  // namespace

void use_compose_cache() {
  const auto folder = compose_cache_folder([](const char* name) { return std::getenv(name); },
                                           [](const std::string& path) { return access(path.c_str(), F_OK) == 0; },
                                           geteuid() == 0);
  // Without the directory Xlib parses the table as it always did.
  if (folder && make_folders(*folder)) setenv("XCOMPOSECACHE", folder->c_str(), 0);
}

}  // namespace platform
