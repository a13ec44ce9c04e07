#include "platform/sdl/window_manager.hpp"

#include <SDL_syswm.h>
#include <dlfcn.h>

#include "platform/realtime/sdl_library.hpp"

namespace platform {
namespace {

// The few Xlib functions asked for here, from the library SDL's X11 driver
// has loaded already: the program itself links no Xlib, which the terminal
// would otherwise map for nothing.
struct Xlib {
  decltype(&::XInternAtom) intern_atom = nullptr;
  decltype(&::XGetWindowProperty) get_window_property = nullptr;
  decltype(&::XFree) free = nullptr;
  decltype(&::XSync) sync = nullptr;
};

const Xlib* xlib() {
  static const Xlib* const loaded = []() -> const Xlib* {
    void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    static Xlib table;
    table.intern_atom = reinterpret_cast<decltype(table.intern_atom)>(dlsym(library, "XInternAtom"));
    table.get_window_property =
        reinterpret_cast<decltype(table.get_window_property)>(dlsym(library, "XGetWindowProperty"));
    table.free = reinterpret_cast<decltype(table.free)>(dlsym(library, "XFree"));
    table.sync = reinterpret_cast<decltype(table.sync)>(dlsym(library, "XSync"));
    const bool complete = table.intern_atom && table.get_window_property && table.free && table.sync;
    return complete ? &table : nullptr;
  }();
  return loaded;
}

// The window's X display, or null when it is on another kind of display.
Display* x_display_of(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (sdl().GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return nullptr;
  return xlib() != nullptr ? info.info.x11.display : nullptr;
}

}  // namespace

bool window_manager_runs(SDL_Window* window) {
  Display* display = x_display_of(window);
  if (display == nullptr) return true;
  // A manager that follows the EWMH names its check window on the root window.
  const Atom check = xlib()->intern_atom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* value = nullptr;
  const int status = xlib()->get_window_property(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                                                 &type, &format, &count, &left, &value);
  const bool runs = status == Success && value != nullptr && count == 1;
  if (value != nullptr) xlib()->free(value);
  return runs;
}

void settle_window(SDL_Window* window) {
  if (Display* display = x_display_of(window)) xlib()->sync(display, False);
}

}  // namespace platform
