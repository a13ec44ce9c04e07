// Whole-process figures read off the X server:
//   x_probe startup WINDOW_NAME COMMAND...   time from starting COMMAND until
//                                            the window shows anything but black
//   x_probe latency WINDOW_NAME KEYSYM COUNT time from a real (XTEST) key event
//                                            until the lower part of the window changes
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

Window find_window(Display* display, Window from, const char* name) {
  char* title = nullptr;
  if (XFetchName(display, from, &title) != 0 && title != nullptr) {
    const bool match = std::strcmp(title, name) == 0;
    XFree(title);
    if (match) return from;
  }
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, from, &root, &parent, &children, &count) == 0) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) found = find_window(display, children[i], name);
  if (children != nullptr) XFree(children);
  return found;
}

std::vector<char> grab(Display* display, Window window, int y, int width, int height) {
  XImage* image =
      XGetImage(display, window, 0, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  std::vector<char> bytes(image->data, image->data + static_cast<std::ptrdiff_t>(image->bytes_per_line) * height);
  XDestroyImage(image);
  return bytes;
}

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// A window may go between finding and reading it; that is no reason to stop.
int ignore_x_error(Display*, XErrorEvent*) {
  return 0;
}

int startup(Display* display, const char* name, char** command) {
  XSetErrorHandler(ignore_x_error);
  const auto started = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execvp(command[0], command);
    _exit(127);
  }
  Window window = 0;
  double shown = -1;
  while (ms_since(started) < 30000 && shown < 0) {
    if (window == 0) window = find_window(display, DefaultRootWindow(display), name);
    if (window != 0) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display, window, &attributes) == 0) {
        window = 0;  // gone (SDL replaces a window for OpenGL): look again
      } else if (attributes.map_state == IsViewable) {
        const std::vector<char> pixels = grab(display, window, 0, attributes.width, attributes.height);
        if (std::any_of(pixels.begin(), pixels.end(), [](char b) { return b != 0; })) shown = ms_since(started);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  if (shown < 0) {
    std::fprintf(stderr, "x_probe: the window never showed anything\n");
    return 1;
  }
  std::printf("start to first picture: %.0f ms\n", shown);
  return 0;
}

int latency(Display* display, const char* name, const char* keysym, int count) {
  const Window window = find_window(display, DefaultRootWindow(display), name);
  if (window == 0) {
    std::fprintf(stderr, "x_probe: no window named %s\n", name);
    return 1;
  }
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, window, &attributes);
  const int top = attributes.height * 6 / 10;  // the rows under the board, where prompts change
  const int height = attributes.height - top;
  const KeyCode key = XKeysymToKeycode(display, XStringToKeysym(keysym));
  std::vector<double> latencies;
  for (int i = 0; i < count; ++i) {
    const std::vector<char> before = grab(display, window, top, attributes.width, height);
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    XTestFakeKeyEvent(display, key, False, CurrentTime);
    XFlush(display);
    const auto sent = Clock::now();
    while (grab(display, window, top, attributes.width, height) == before && ms_since(sent) < 2000) {
    }
    latencies.push_back(ms_since(sent));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  std::sort(latencies.begin(), latencies.end());
  std::printf("key to changed frame: median %.1f ms, worst %.1f ms over %d presses\n", latencies[latencies.size() / 2],
              latencies.back(), count);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!((mode == "startup" && argc >= 4) || (mode == "latency" && argc == 5))) {
    std::fprintf(stderr, "usage: x_probe startup WINDOW_NAME COMMAND... | x_probe latency WINDOW_NAME KEYSYM COUNT\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "x_probe: no display\n");
    return 1;
  }
  const int status =
      mode == "startup" ? startup(display, argv[2], argv + 3) : latency(display, argv[2], argv[3], std::atoi(argv[4]));
  XCloseDisplay(display);
  return status;
}
