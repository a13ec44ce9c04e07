#include "platform/sdl/sdl_device.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <utility>

#include "console/cp437.hpp"
#include "console/errors.hpp"
#include "console/input.hpp"
#include "console/keys.hpp"
#include "console/palette.hpp"
#include "console/program.hpp"
#include "platform/realtime/screenshot.hpp"
#include "platform/realtime/sdl_library.hpp"
#include "platform/realtime/signal_watcher.hpp"
#include "platform/sdl/compose_cache.hpp"
#include "platform/sdl/sdl_keys.hpp"
#include "platform/sdl/window_icon.hpp"
#include "platform/sdl/window_manager.hpp"
#include "platform/sdl/x_key_time.hpp"

namespace platform {
namespace {

constexpr Sint32 kRedraw = 1;
constexpr Sint32 kGameEnded = 2;
constexpr Uint32 kBlinkHalfPeriodMs = 267;  // 16 frames of the EGA's 60 Hz: on, then off

bool has_blinking_text(const console::ScreenPicture& picture) {
  if (picture.mode != console::kTextMode) return false;
  return std::any_of(picture.cells.begin(), picture.cells.end(),
                     [](const console::Cell& c) { return (c.colour & 0x80) != 0; });
}

}  // namespace

std::unique_ptr<SdlDevice> SdlDevice::open(const Options& options, std::string& error) {
  std::unique_ptr<SdlDevice> device(new SdlDevice());
  device->record_ = options.record;
  device->record_heading_ = options.record_heading;
  device->window_width_ = options.width;
  device->window_height_ = options.height;
  if (!device->create(options, error)) return nullptr;
  return device;
}

bool SdlDevice::create(const Options& options, std::string& error) {
  // Only the displays the environment names: otherwise SDL falls back to
  // drivers that show nothing, and the game would run unseen, after the
  // libraries of the drivers that failed have printed complaints of their own.
  // Asked before SDL is loaded: without a display the terminal plays, and
  // needs none of it.
  std::string drivers;
  if (std::getenv("SDL_VIDEODRIVER") == nullptr) {
    if (std::getenv("DISPLAY") != nullptr) drivers = "x11";
    if (std::getenv("WAYLAND_DISPLAY") != nullptr) drivers += drivers.empty() ? "wayland" : ",wayland";
    if (drivers.empty()) {
      error = "DISPLAY and WAYLAND_DISPLAY are not set";
      return false;
    }
  }
  if (load_sdl(error) == nullptr) return false;
  if (!drivers.empty()) sdl().SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  // Without a session bus, D-Bus would run dbus-launch to find or start one
  // for SDL (which asks it about screen savers and input methods): time
  // before the first picture, for a bus nobody else would be on.
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string bus = runtime != nullptr ? std::string(runtime) + "/bus" : std::string();
    const bool found = !bus.empty() && access(bus.c_str(), F_OK) == 0;
    setenv("DBUS_SESSION_BUS_ADDRESS", found ? ("unix:path=" + bus).c_str() : "disabled:", 1);
  }
  if (drivers.find("x11") != std::string::npos) use_compose_cache();
  // Signals are the signal watcher's; SDL must not install handlers of its own.
  sdl().SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  name_windows_after_the_desktop_entry();
  // The window's surface as the display's own memory, not as a texture of a
  // renderer SDL would pick (OpenGL, whose libraries take longer to load than
  // the whole picture takes to draw). The environment may still ask for one.
  sdl().SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (sdl().Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    error = sdl().GetError();
    sdl().Quit();
    return false;
  }
  started_ = true;
  if (options.volume > 0) {
    open_speaker_in_background(options.volume, [](const std::string& reason) {
      std::cerr << "flammikorn: no audio device (" << reason << "); the game runs silently\n";
    });
  }
  window_ = sdl().CreateWindow("Flammikorn", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, window_width_,
                               window_height_, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  if (window_ == nullptr) {
    error = sdl().GetError();
    return false;
  }
  set_window_icon(window_);
  presenter_ = std::make_unique<WindowSurfacePresenter>(window_);
  // Without a window manager nobody honours a request for full screen: the
  // window itself is then made to cover the screen.
  covers_by_itself_ = !window_manager_runs(window_);
  // Shown with the game's first picture (present()), full screen from the start.
  if (options.fullscreen) set_fullscreen(true);
  SDL_DisplayMode mode{};
  if (sdl().GetCurrentDisplayMode(sdl().GetWindowDisplayIndex(window_), &mode) == 0 && mode.refresh_rate > 0) {
    refresh_ms_ = static_cast<Uint32>(1000 / mode.refresh_rate);
  }
  wakeup_event_ = sdl().RegisterEvents(1);
  sdl().EventState(SDL_SYSWMEVENT, SDL_ENABLE);  // the X events, for the keys' times
  sdl().ShowCursor(SDL_DISABLE);
  sdl().StartTextInput();

  return true;
}

SdlDevice::~SdlDevice() {
  close_speaker();
  presenter_.reset();
  if (window_ != nullptr) sdl().DestroyWindow(window_);
  if (started_) sdl().Quit();
}

void SdlDevice::screen_changed() {
  if (redraw_requested_.exchange(true)) return;
  SDL_Event event{};
  event.type = wakeup_event_;
  event.user.code = kRedraw;
  sdl().PushEvent(&event);
}

int SdlDevice::run(GameThread::Entry entry) {
  const SDL_Keymod mods = sdl().GetModState();
  const auto flags = static_cast<std::uint8_t>(((mods & KMOD_NUM) != 0 ? console::kNumLockBit : 0) |
                                               ((mods & KMOD_CAPS) != 0 ? 64 : 0));
  if (!start_recording(record_, record_heading_, flags)) return 1;
  console::start_console(*this, console::ConsoleStart{start_flags(flags), console::kTextMode});
  const SignalWatcher signals;  // stops before this device goes
  GameThread game(entry, [this] {
    SDL_Event event{};
    event.type = wakeup_event_;
    event.user.code = kGameEnded;
    sdl().PushEvent(&event);
  });

  Uint32 next_blink = sdl().GetTicks() + kBlinkHalfPeriodMs;
  const Uint32 show_anyway_at = sdl().GetTicks() + kShowWithoutPictureMs;
  while (!game.done()) {
    // Sleep until an event, the next blink phase (only while text blinks) or
    // the next refresh a waiting picture may be shown at.
    int timeout = -1;
    const Uint32 now = sdl().GetTicks();
    const auto until = [&](Uint32 when) {
      const int wait = static_cast<int>(when > now ? when - now : 0);
      timeout = timeout < 0 ? wait : std::min(timeout, wait);
    };
    if (has_blinking_text(*screen_)) until(next_blink);
    const bool held = picture_held();  // a catch-up's pictures on the way are not shown
    if (picture_waiting() && !held) until(next_frame_at());
    if (const auto repeat = typematic_.next_due()) until(*repeat);
    if (title_back_at_ != 0) until(title_back_at_);
    if (!window_shown_ && !held) until(show_anyway_at);
    SDL_Event event;
    const int got = timeout < 0 ? sdl().WaitEvent(&event) : sdl().WaitEventTimeout(&event, timeout);
    if (got != 0) {
      handle(event);
      while (sdl().PollEvent(&event) != 0) handle(event);
    }
    while (const auto repeat = typematic_.due(sdl().GetTicks())) press(*repeat);
    if (title_back_at_ != 0 && SDL_TICKS_PASSED(sdl().GetTicks(), title_back_at_)) {
      sdl().SetWindowTitle(window_, "Flammikorn");
      title_back_at_ = 0;
      shown_status_.clear();
    }
    if (SDL_TICKS_PASSED(sdl().GetTicks(), next_blink)) {
      blink_on_ = !blink_on_;
      next_blink = sdl().GetTicks() + kBlinkHalfPeriodMs;
      dirty_ = dirty_ || has_blinking_text(*screen_);
    }
    if (picture_held()) continue;
    if (picture_waiting() && SDL_TICKS_PASSED(sdl().GetTicks(), next_frame_at())) present();
    if (!window_shown_ && SDL_TICKS_PASSED(sdl().GetTicks(), show_anyway_at)) present();  // a game slow to draw
  }
  game.join();
  leave_network_game();
  if (game.exit_status() == console::kProgrammingErrorStatus) sdl().HideWindow(window_);
  game.report_error();
  const bool recorded = finish_recording();
  return game.exit_status() == 0 && (!recorded || screenshot_failed_) ? 1 : game.exit_status();
}

void SdlDevice::handle(const SDL_Event& event) {
  // A key's time is when it was pressed, which its X event says (SDL stamps
  // only when it reads); without one, as on Wayland, when it is read.
  const auto pressed = std::exchange(x_key_pressed_, std::nullopt).value_or(std::chrono::steady_clock::now());
  switch (event.type) {
    case SDL_QUIT:
      console::request_end();
      break;
    case SDL_SYSWMEVENT:
      x_key_pressed_ = x_key_press_time(*event.syswm.msg, std::chrono::steady_clock::now());
      break;
    case SDL_KEYDOWN:
      if (event.key.repeat != 0) break;  // the PC's own repeat rate is kept below
      text_key_.reset();
      if (event.key.keysym.sym == SDLK_RETURN && (event.key.keysym.mod & KMOD_ALT) != 0) {
        toggle_fullscreen();
      } else if (event.key.keysym.sym == SDLK_F12 && (event.key.keysym.mod & KMOD_CTRL) != 0) {
        take_screenshot();
      } else if (types_text(event.key.keysym)) {
        text_key_ = event.key.keysym.scancode;  // its character follows as text input
        text_key_pressed_ = pressed;
      } else if (const auto key = pc_key_from_sdl(event.key.keysym)) {
        press(*key, pressed);
        typematic_.press(event.key.keysym.scancode, *key, sdl().GetTicks());
      }
      break;
    case SDL_TEXTINPUT:
      // Text that no key event announced (the keypad's digits, repeats) is not ours.
      if (!text_key_) break;
      console::for_each_code_point(event.text.text, [&](char32_t character) {
        if (const auto key = console::typed_key(character)) {
          press(*key, text_key_pressed_);
          typematic_.press(*text_key_, *key, sdl().GetTicks());
        }
      });
      text_key_.reset();
      break;
    case SDL_KEYUP:
      typematic_.release(event.key.keysym.scancode);
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) typematic_.release_all();
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) frames_to_settle_ = kFramesAfterResize;
      dirty_ = true;
      break;
    default:
      if (event.type == wakeup_event_ && event.user.code == kRedraw) {
        redraw_requested_ = false;
        dirty_ = true;
        game_has_drawn_ = true;
      }
      break;
  }
}

void SdlDevice::take_screenshot() {
  console::copy_screen(*screen_);
  const Screenshot shot = save_screenshot(*screen_, std::time(nullptr));
  if (!shot.error.empty()) {
    std::cerr << "flammikorn: cannot write " << shot.path << ": " << shot.error << "\n";
    screenshot_failed_ = true;
    return;
  }
  sdl().SetWindowTitle(window_, ("Flammikorn: saved " + shot.path).c_str());
  title_back_at_ = sdl().GetTicks() + kTitleShownMs;
}

void SdlDevice::toggle_fullscreen() {
  set_fullscreen(!fullscreen_);
  dirty_ = true;
}

void SdlDevice::set_fullscreen(bool fullscreen) {
  fullscreen_ = fullscreen;
  if (!covers_by_itself_) {
    sdl().SetWindowFullscreen(window_, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    return;
  }
  sdl().SetWindowBordered(window_, fullscreen ? SDL_FALSE : SDL_TRUE);
  SDL_Rect screen{0, 0, window_width_, window_height_};
  if (fullscreen && sdl().GetDisplayBounds(sdl().GetWindowDisplayIndex(window_), &screen) == 0) {
    sdl().SetWindowSize(window_, screen.w, screen.h);
    sdl().SetWindowPosition(window_, screen.x, screen.y);
  } else {
    sdl().SetWindowSize(window_, window_width_, window_height_);
    sdl().SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  }
  settle_window(window_);
}

// A network game's status, in the window's title as well as below the picture.
void SdlDevice::show_status_in_title(const std::string& status) {
  if (status == shown_status_ || title_back_at_ != 0) return;
  shown_status_ = status;
  sdl().SetWindowTitle(window_, status.empty() ? "Flammikorn" : ("Flammikorn: " + status).c_str());
}

bool SdlDevice::picture_waiting() const {
  // The first picture once the game has drawn and then waited: not caught halfway through its start.
  return dirty_ && game_has_drawn_ && (window_shown_ || game_has_waited());
}

void SdlDevice::game_first_waits() {
  screen_changed();  // wakes this device's thread for the first picture
}

Uint32 SdlDevice::next_frame_at() const {
  // The first picture goes out at once (SDL's clock starts with it, so one
  // refresh after its zero would hold a fast start back); the next ones a
  // refresh apart.
  return window_shown_ ? last_present_ + refresh_ms_ : 0;
}

void SdlDevice::present() {
  const std::string status = status_text();
  show_status_in_title(status);
  // After a resize the window's size may reach SDL a frame or two late: the
  // same picture goes out again until it has.
  dirty_ = frames_to_settle_ > 0;
  if (frames_to_settle_ > 0) --frames_to_settle_;
  console::copy_screen(*screen_);
  console::render_pixels(*screen_, blink_on_, *indices_);
  if (!window_shown_) {
    // The picture is enlarged before the window maps, and goes out the
    // moment it has: the window never shows an empty frame first.
    presenter_->present(*indices_, status);
    sdl().ShowWindow(window_);
    window_shown_ = true;
  }
  last_present_ = sdl().GetTicks();
  presenter_->present(*indices_, status);
}

}  // namespace platform
