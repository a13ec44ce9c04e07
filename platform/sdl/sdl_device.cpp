#include "platform/sdl/sdl_device.hpp"

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstdlib>
#include <array>
#include <iostream>

#include "console/cp437.hpp"
#include "console/errors.hpp"
#include "console/input.hpp"
#include "console/keys.hpp"
#include "console/palette.hpp"
#include "console/program.hpp"
#include "platform/realtime/screenshot.hpp"
#include "platform/realtime/signal_watcher.hpp"
#include "platform/sdl/sdl_keys.hpp"
#include "platform/sdl/window_manager.hpp"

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

// The largest 4:3 rectangle inside the output, centred.
SDL_Rect picture_rect(int out_w, int out_h) {
  int w = out_w;
  int h = out_w * 3 / 4;
  if (h > out_h) {
    h = out_h;
    w = out_h * 4 / 3;
  }
  return SDL_Rect{(out_w - w) / 2, (out_h - h) / 2, w, h};
}

}  // namespace

std::unique_ptr<SdlDevice> SdlDevice::open(const Options& options, std::string& error) {
  std::unique_ptr<SdlDevice> device(new SdlDevice());
  device->record_ = options.record;
  device->record_heading_ = options.record_heading;
  if (!device->create(options, error)) return nullptr;
  return device;
}

bool SdlDevice::create(const Options& options, std::string& error) {
  // Only the displays the environment names: otherwise SDL falls back to
  // drivers that show nothing, and the game would run unseen, after the
  // libraries of the drivers that failed have printed complaints of their own.
  if (SDL_getenv("SDL_VIDEODRIVER") == nullptr) {
    std::string drivers;
    if (SDL_getenv("DISPLAY") != nullptr) drivers = "x11";
    if (SDL_getenv("WAYLAND_DISPLAY") != nullptr) drivers += drivers.empty() ? "wayland" : ",wayland";
    if (drivers.empty()) {
      error = "DISPLAY and WAYLAND_DISPLAY are not set";
      return false;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  }
  // Without a session bus, D-Bus would run dbus-launch to find or start one
  // for SDL (which asks it about screen savers and input methods): time
  // before the first picture, for a bus nobody else would be on.
  if (SDL_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    const char* runtime = SDL_getenv("XDG_RUNTIME_DIR");
    const std::string bus = runtime != nullptr ? std::string(runtime) + "/bus" : std::string();
    const bool found = !bus.empty() && access(bus.c_str(), F_OK) == 0;
    setenv("DBUS_SESSION_BUS_ADDRESS", found ? ("unix:path=" + bus).c_str() : "disabled:", 1);
  }
  // Signals are the signal watcher's; SDL must not install handlers of its own.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    error = SDL_GetError();
    return false;
  }
  if (options.volume > 0) {
    open_speaker_in_background(options.volume, [](const std::string& reason) {
      std::cerr << "flammikorn: no audio device (" << reason << "); the game runs silently\n";
    });
  }
  // OpenGL from the start, where there is OpenGL: SDL would otherwise replace
  // the window for its renderer.
  const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  window_ = SDL_CreateWindow("Flammikorn", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWindowWidth,
                             kWindowHeight, flags | SDL_WINDOW_OPENGL);
  if (window_ == nullptr) {
    window_ = SDL_CreateWindow("Flammikorn", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWindowWidth,
                               kWindowHeight, flags);
  }
  if (window_ == nullptr) {
    error = SDL_GetError();
    return false;
  }
  renderer_ = SDL_CreateRenderer(window_, -1,
                                 SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
  if (renderer_ == nullptr)
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
  if (renderer_ == nullptr) {
    error = SDL_GetError();
    return false;
  }
  picture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, console::kScreenWidth,
                               console::kScreenHeight);
  if (picture_ == nullptr) {
    error = SDL_GetError();
    return false;
  }
  SDL_SetTextureScaleMode(picture_, SDL_ScaleModeNearest);
  // Shown once the renderer has its window (an OpenGL one may replace it).
  // Without a window manager nobody honours a request for full screen: the
  // window itself is then made to cover the screen.
  covers_by_itself_ = !window_manager_runs(window_);
  SDL_ShowWindow(window_);
  if (options.fullscreen) set_fullscreen(true);
  SDL_DisplayMode mode{};
  if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window_), &mode) == 0 && mode.refresh_rate > 0) {
    refresh_ms_ = static_cast<Uint32>(1000 / mode.refresh_rate);
  }
  wakeup_event_ = SDL_RegisterEvents(1);
  SDL_ShowCursor(SDL_DISABLE);
  SDL_StartTextInput();

  return true;
}

SdlDevice::~SdlDevice() {
  close_speaker();
  if (enlarged_ != nullptr) SDL_DestroyTexture(enlarged_);
  if (picture_ != nullptr) SDL_DestroyTexture(picture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  SDL_Quit();
}

void SdlDevice::screen_changed() {
  if (redraw_requested_.exchange(true)) return;
  SDL_Event event{};
  event.type = wakeup_event_;
  event.user.code = kRedraw;
  SDL_PushEvent(&event);
}

int SdlDevice::run(GameThread::Entry entry) {
  const SDL_Keymod mods = SDL_GetModState();
  const auto flags = static_cast<std::uint8_t>(((mods & KMOD_NUM) != 0 ? console::kNumLockBit : 0) |
                                               ((mods & KMOD_CAPS) != 0 ? 64 : 0));
  if (!start_recording(record_, record_heading_, flags)) return 1;
  console::start_console(*this, console::ConsoleStart{start_flags(flags), console::kTextMode});
  const SignalWatcher signals;  // stops before this device goes
  GameThread game(entry, [this] {
    SDL_Event event{};
    event.type = wakeup_event_;
    event.user.code = kGameEnded;
    SDL_PushEvent(&event);
  });

  Uint32 next_blink = SDL_GetTicks() + kBlinkHalfPeriodMs;
  while (!game.done()) {
    // Sleep until an event, the next blink phase (only while text blinks) or
    // the next refresh a waiting picture may be shown at.
    int timeout = -1;
    const Uint32 now = SDL_GetTicks();
    const auto until = [&](Uint32 when) {
      const int wait = static_cast<int>(when > now ? when - now : 0);
      timeout = timeout < 0 ? wait : std::min(timeout, wait);
    };
    if (has_blinking_text(*screen_)) until(next_blink);
    if (dirty_) until(last_present_ + refresh_ms_);
    if (const auto repeat = typematic_.next_due()) until(*repeat);
    if (title_back_at_ != 0) until(title_back_at_);
    SDL_Event event;
    const int got = timeout < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, timeout);
    if (got != 0) {
      handle(event);
      while (SDL_PollEvent(&event) != 0) handle(event);
    }
    while (const auto repeat = typematic_.due(SDL_GetTicks())) press(*repeat);
    if (title_back_at_ != 0 && SDL_TICKS_PASSED(SDL_GetTicks(), title_back_at_)) {
      SDL_SetWindowTitle(window_, "Flammikorn");
      title_back_at_ = 0;
      shown_status_.clear();
    }
    if (SDL_TICKS_PASSED(SDL_GetTicks(), next_blink)) {
      blink_on_ = !blink_on_;
      next_blink = SDL_GetTicks() + kBlinkHalfPeriodMs;
      dirty_ = dirty_ || has_blinking_text(*screen_);
    }
    if (dirty_ && SDL_TICKS_PASSED(SDL_GetTicks(), last_present_ + refresh_ms_)) present();
  }
  game.join();
  if (game.exit_status() == console::kProgrammingErrorStatus) SDL_HideWindow(window_);
  game.report_error();
  const bool recorded = finish_recording();
  return game.exit_status() == 0 && (!recorded || screenshot_failed_) ? 1 : game.exit_status();
}

void SdlDevice::handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      console::request_end();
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
      } else if (const auto key = pc_key_from_sdl(event.key.keysym)) {
        press(*key);
        typematic_.press(event.key.keysym.scancode, *key, SDL_GetTicks());
      }
      break;
    case SDL_TEXTINPUT:
      // Text that no key event announced (the keypad's digits, repeats) is not ours.
      if (!text_key_) break;
      console::for_each_code_point(event.text.text, [&](char32_t character) {
        if (const auto key = console::typed_key(character)) {
          press(*key);
          typematic_.press(*text_key_, *key, SDL_GetTicks());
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
  SDL_SetWindowTitle(window_, ("Flammikorn: saved " + shot.path).c_str());
  title_back_at_ = SDL_GetTicks() + kTitleShownMs;
}

void SdlDevice::toggle_fullscreen() {
  set_fullscreen(!fullscreen_);
  dirty_ = true;
}

void SdlDevice::set_fullscreen(bool fullscreen) {
  fullscreen_ = fullscreen;
  if (!covers_by_itself_) {
    SDL_SetWindowFullscreen(window_, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    return;
  }
  SDL_SetWindowBordered(window_, fullscreen ? SDL_FALSE : SDL_TRUE);
  SDL_Rect screen{0, 0, kWindowWidth, kWindowHeight};
  if (fullscreen && SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window_), &screen) == 0) {
    SDL_SetWindowSize(window_, screen.w, screen.h);
    SDL_SetWindowPosition(window_, screen.x, screen.y);
  } else {
    SDL_SetWindowSize(window_, kWindowWidth, kWindowHeight);
    SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  }
  settle_window(window_);
}

// A network game's status, in the window's title.
void SdlDevice::show_network_status() {
  const std::string status = network_status();
  if (status == shown_status_ || title_back_at_ != 0) return;
  shown_status_ = status;
  SDL_SetWindowTitle(window_, status.empty() ? "Flammikorn" : ("Flammikorn: " + status).c_str());
}

void SdlDevice::present() {
  show_network_status();
  // After a resize the display's buffers may take the new size a frame or two
  // late (Mesa's do): the same picture goes out again until they have.
  dirty_ = frames_to_settle_ > 0;
  if (frames_to_settle_ > 0) --frames_to_settle_;
  last_present_ = SDL_GetTicks();
  console::copy_screen(*screen_);
  const auto& indices = *indices_;
  console::render_pixels(*screen_, blink_on_, *indices_);

  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(picture_, nullptr, &pixels, &pitch) != 0) return;
  for (int y = 0; y < console::kScreenHeight; ++y) {
    auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(pixels) + static_cast<std::ptrdiff_t>(y) * pitch);
    for (int x = 0; x < console::kScreenWidth; ++x) {
      const console::Rgb c = console::kPalette[indices[static_cast<std::size_t>(y * console::kScreenWidth + x)]];
      row[x] = 0xFF000000U | (Uint32{c.r} << 16) | (Uint32{c.g} << 8) | c.b;
    }
  }
  SDL_UnlockTexture(picture_);

  int out_w = 0;
  int out_h = 0;
  SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  const SDL_Rect target = picture_rect(out_w, out_h);
  // Nearest-neighbour to a whole multiple at least as large as the target,
  // then one smooth reduction: crisp, and every source row equally tall.
  const int w = console::kScreenWidth * std::max(1, (target.w + console::kScreenWidth - 1) / console::kScreenWidth);
  const int h = console::kScreenHeight * std::max(1, (target.h + console::kScreenHeight - 1) / console::kScreenHeight);
  if (enlarged_ == nullptr || w != enlarged_w_ || h != enlarged_h_) {
    if (enlarged_ != nullptr) SDL_DestroyTexture(enlarged_);
    enlarged_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    enlarged_w_ = w;
    enlarged_h_ = h;
    if (enlarged_ != nullptr) SDL_SetTextureScaleMode(enlarged_, SDL_ScaleModeLinear);
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  if (enlarged_ != nullptr && SDL_SetRenderTarget(renderer_, enlarged_) == 0) {
    SDL_RenderCopy(renderer_, picture_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    // The whole window, whatever size SDL last heard of: a window that covers
    // the screen by itself may not have told it.
    SDL_RenderSetViewport(renderer_, nullptr);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, enlarged_, nullptr, &target);
  } else {
    SDL_RenderSetViewport(renderer_, nullptr);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, picture_, nullptr, &target);
  }
  SDL_RenderPresent(renderer_);
}

}  // namespace platform
