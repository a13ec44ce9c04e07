// Whole-process figures read off the X server:
//   x_probe startup COMMAND...               time from starting COMMAND until
//                                            its window (by _NET_WM_PID) is shown,
//                                            and until it shows anything but black
//   x_probe latency WINDOW_NAME KEYSYM COUNT time from a real (XTEST) key event
//                                            until the lower part of the window changes
//   x_probe watch PID                        commands on standard input, one a line, for the
//                                            window of process PID (see watch())
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

template <typename Match>
Window find_window(Display* display, Window from, const Match& match) {
  if (match(from)) return from;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, from, &root, &parent, &children, &count) == 0) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) found = find_window(display, children[i], match);
  if (children != nullptr) XFree(children);
  return found;
}

Window window_named(Display* display, const char* name) {
  return find_window(display, DefaultRootWindow(display), [&](Window window) {
    char* title = nullptr;
    if (XFetchName(display, window, &title) == 0 || title == nullptr) return false;
    const bool match = std::strcmp(title, name) == 0;
    XFree(title);
    return match;
  });
}

// The program's shown window: the one that names its process and is viewable
// (SDL may make a hidden one first, and a program may have several).
Window shown_window_of(Display* display, pid_t pid) {
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  return find_window(display, DefaultRootWindow(display), [&](Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* value = nullptr;
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &left,
                           &value) != Success || value == nullptr) {
      return false;
    }
    const bool ours = count == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(value)) == pid;
    XFree(value);
    XWindowAttributes attributes{};
    return ours && XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
  });
}

// The window's pixels; empty when the server gave none (the window went, or
// is not viewable, or is larger than the screen it is on).
std::vector<char> grab(Display* display, Window window, int y, int width, int height) {
  if (width <= 0 || height <= 0) return {};
  XImage* image =
      XGetImage(display, window, 0, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return {};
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

// SIGTERM, and SIGKILL for a program that does not end on it (dosbox).
void end_child(pid_t child) {
  kill(child, SIGTERM);
  const auto sent = Clock::now();
  while (waitpid(child, nullptr, WNOHANG) == 0) {
    if (ms_since(sent) > 2000) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int startup(Display* display, char** command) {
  XSetErrorHandler(ignore_x_error);
  const auto started = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    // It ends with the probe, and never holds the probe's output open.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execvp(command[0], command);
    _exit(127);
  }
  Window window = 0;
  double visible = -1;
  double shown = -1;
  int width = 0, height = 0;
  while (ms_since(started) < 30000 && shown < 0) {
    if (window == 0) {
      window = shown_window_of(display, child);
      if (window != 0) visible = ms_since(started);
    }
    if (window != 0) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display, window, &attributes) == 0) {
        window = 0;  // gone: look again
      } else {
        width = attributes.width;
        height = attributes.height;
        const std::vector<char> pixels = grab(display, window, 0, attributes.width, attributes.height);
        if (std::any_of(pixels.begin(), pixels.end(), [](char b) { return b != 0; })) shown = ms_since(started);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  end_child(child);
  if (shown < 0) {
    std::fprintf(stderr, "x_probe: the window never showed anything\n");
    return 1;
  }
  std::printf("visible window %.1f ms, first picture %.1f ms, size %dx%d\n", visible, shown, width, height);
  return 0;
}

int latency(Display* display, const char* name, const char* keysym, int count) {
  const Window window = window_named(display, name);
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
    if (before.empty()) {
      std::fprintf(stderr, "x_probe: the window's picture cannot be read\n");
      return 1;
    }
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    XTestFakeKeyEvent(display, key, False, CurrentTime);
    XFlush(display);
    const auto sent = Clock::now();
    // As fast as the server answers: each read waits for its reply.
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

long long epoch_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// For a window whose picture changes for keys pressed elsewhere (network
// play). Times are CLOCK_REALTIME in ns, the clock every program on the
// machine can stamp with. Commands, each answered by one line:
//   key KEYSYM   a real key event to the window: "sent T"
//   arm          keeps the window's picture: "armed"
//   changed MS   the first change of the picture since arm, waited for up to
//                MS ms: "changed T", or "unchanged"
// X events are read all the while, so that a change stamped is when the
// server reported it (DAMAGE), not when it was asked for.
int watch(Display* display, pid_t pid) {
  XSetErrorHandler(ignore_x_error);
  int damage_event = 0;
  int damage_error = 0;
  if (XDamageQueryExtension(display, &damage_event, &damage_error) == 0) {
    std::fprintf(stderr, "x_probe: the X server has no DAMAGE extension\n");
    return 1;
  }
  Window window = 0;
  const auto looked = Clock::now();
  while ((window = shown_window_of(display, pid)) == 0) {
    if (ms_since(looked) > 30000) {
      std::fprintf(stderr, "x_probe: process %d showed no window\n", static_cast<int>(pid));
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const Damage damage = XDamageCreate(display, window, XDamageReportNonEmpty);
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  std::vector<char> kept;
  bool armed = false;
  long long changed_at = 0;
  bool asked = false;
  Clock::time_point asked_until{};
  const auto answer = [](const char* text, long long at) {
    if (at != 0) {
      std::printf("%s %lld\n", text, at);
    } else {
      std::printf("%s\n", text);
    }
    std::fflush(stdout);
  };
  const auto picture = [&] {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0) return std::vector<char>{};
    return grab(display, window, 0, attributes.width, attributes.height);
  };
  std::string line;
  while (true) {
    while (XPending(display) != 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != damage_event + XDamageNotify) continue;
      const long long at = epoch_ns();
      XDamageSubtract(display, damage, None, None);
      if (armed && changed_at == 0 && picture() != kept) changed_at = at;
    }
    if (asked && (changed_at != 0 || Clock::now() >= asked_until)) {
      answer(changed_at != 0 ? "changed" : "unchanged", changed_at);
      asked = false;
    }
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
    int wait = -1;
    if (asked) {
      const auto left = std::chrono::duration<double, std::milli>(asked_until - Clock::now()).count();
      wait = std::max(0, static_cast<int>(std::ceil(left)));
    }
    if (poll(fds, 2, wait) < 0) return 1;
    if ((fds[0].revents & (POLLIN | POLLHUP)) == 0) continue;
    char chunk[256];
    const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
    if (got <= 0) return 0;  // the measurement is over
    line.append(chunk, static_cast<std::size_t>(got));
    for (std::size_t end = line.find('\n'); end != std::string::npos; end = line.find('\n')) {
      char word[32] = {};
      char argument[64] = {};
      std::sscanf(line.substr(0, end).c_str(), "%31s %63s", word, argument);
      line.erase(0, end + 1);
      const std::string command = word;
      if (command == "key") {
        const KeyCode key = XKeysymToKeycode(display, XStringToKeysym(argument));
        // Stamped before it goes: a probe held up after sending would stamp it after its effects.
        const long long sent = epoch_ns();
        XTestFakeKeyEvent(display, key, True, CurrentTime);
        XTestFakeKeyEvent(display, key, False, CurrentTime);
        XFlush(display);
        answer("sent", sent);
      } else if (command == "arm") {
        XSync(display, False);  // damage reported so far belongs to the picture kept now
        XDamageSubtract(display, damage, None, None);
        kept = picture();
        armed = !kept.empty();
        changed_at = 0;
        answer(armed ? "armed" : "gone", 0);
      } else if (command == "changed") {
        asked = true;
        asked_until = Clock::now() + std::chrono::milliseconds(std::atoi(argument));
      } else {
        answer("unknown", 0);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!((mode == "startup" && argc >= 3) || (mode == "latency" && argc == 5) || (mode == "watch" && argc == 3))) {
    std::fprintf(stderr,
                 "usage: x_probe startup COMMAND... | x_probe latency WINDOW_NAME KEYSYM COUNT | x_probe watch PID\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "x_probe: no display\n");
    return 1;
  }
  const int status = mode == "startup" ? startup(display, argv + 2)
                     : mode == "watch" ? watch(display, static_cast<pid_t>(std::atoi(argv[2])))
                                       : latency(display, argv[2], argv[3], std::atoi(argv[4]));
  XCloseDisplay(display);
  return status;
}
