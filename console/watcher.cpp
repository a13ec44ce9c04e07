#include "console/watcher.hpp"

namespace console {

namespace detail {
Watcher g_watcher = nullptr;
}  // namespace detail

void set_watcher(Watcher watcher) { detail::g_watcher = watcher; }

}  // namespace console
