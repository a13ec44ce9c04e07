// Where Xlib is told to keep the parsed compose table.
#include "platform/sdl/compose_cache.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

// The environment, the existing files and the root flag are all passed in, so the result does not
// depend on the machine or user running the test.
TEST(ComposeCache, OursOnlyWhereXlibHasNoneAndWouldUseOne) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> environment;
    std::set<std::string> existing;
    bool root;
    const char* folder;  // null for none
  };
  const Case cases[] = {
      {"home", {{"HOME", "/home/a"}}, {}, false, "/home/a/.cache/flammikorn/compose"},
      {"XDG cache", {{"HOME", "/home/a"}, {"XDG_CACHE_HOME", "/var/c"}}, {}, false, "/var/c/flammikorn/compose"},
      {"relative XDG cache", {{"HOME", "/home/a"}, {"XDG_CACHE_HOME", "c"}}, {}, false,
       "/home/a/.cache/flammikorn/compose"},
      {"empty XDG cache", {{"HOME", "/home/a"}, {"XDG_CACHE_HOME", ""}}, {}, false,
       "/home/a/.cache/flammikorn/compose"},
      {"a cache of the user's choice", {{"HOME", "/home/a"}, {"XCOMPOSECACHE", "/x"}}, {}, false, nullptr},
      {"Xlib's own in the home", {{"HOME", "/home/a"}}, {"/home/a/.compose-cache"}, false, nullptr},
      {"root", {{"HOME", "/root"}}, {}, true, nullptr},
      {"no home", {}, {}, false, nullptr},
      {"relative home", {{"HOME", "a"}}, {}, false, nullptr},
  };
  for (const Case& c : cases) {
    const auto folder = platform::compose_cache_folder(
        [&](const char* name) -> const char* {
          // An unset variable gives null, as getenv does, while an empty one gives "". The empty
          // XDG_CACHE_HOME case needs that difference, and must still fall back to the home's
          // .cache. The pointer stays valid because it points into the case's own map.
          const auto found = c.environment.find(name);
          return found == c.environment.end() ? nullptr : found->second.c_str();
        },
        [&](const std::string& path) { return c.existing.count(path) != 0; }, c.root);
    if (c.folder == nullptr) {
      EXPECT_FALSE(folder) << c.what << ": " << folder.value_or("");
    } else {
      EXPECT_EQ(folder.value_or("(none)"), c.folder) << c.what;
    }
  }
}

}  // namespace
