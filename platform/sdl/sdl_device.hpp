#pragma once
// The desktop device: the console's picture in an SDL window or full screen,
// kept at the 4:3 shape of the PC's monitor and drawn on the CPU, keys from
// SDL's key events, and the speaker on SDL's audio. SDL lives on the main thread; the game runs on
// a thread of its own.
#include <SDL.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "console/screen.hpp"
#include "platform/realtime/game_thread.hpp"
#include "platform/realtime/realtime_device.hpp"
#include "platform/realtime/typematic.hpp"
#include "platform/sdl/window_surface_presenter.hpp"

namespace platform {

class SdlDevice final : public RealtimeDevice {
 public:
  static constexpr int kWindowWidth = 960;  // the window's size unless the command line says another
  static constexpr int kWindowHeight = 720;

  struct Options {
    bool fullscreen = true;
    int volume = 50;             // 0 to 100; 0 opens no audio device
    std::string record;          // the session's recording, or empty
    std::string record_heading;  // its first line
    int width = kWindowWidth;    // the window's size when it is not full screen
    int height = kWindowHeight;
  };

  // Null, with `error` set, when no display can be opened.
  static std::unique_ptr<SdlDevice> open(const Options& options, std::string& error);
  ~SdlDevice() override;

  // Runs the game on its own thread until it ends; returns the exit status.
  int run(GameThread::Entry entry);

  void screen_changed() override;

 private:
  SdlDevice() = default;
  bool create(const Options& options, std::string& error);
  void handle(const SDL_Event& event);
  void present();
  void toggle_fullscreen();
  void set_fullscreen(bool fullscreen);
  // Ctrl+F12: the picture to a file, named in the window's title for a while.
  void take_screenshot();
  static constexpr Uint32 kTitleShownMs = 2000;

  static constexpr int kFramesAfterResize = 3;
  int window_width_ = kWindowWidth;  // when it is not full screen
  int window_height_ = kWindowHeight;

  bool started_ = false;  // SDL is loaded and initialised
  SDL_Window* window_ = nullptr;
  std::unique_ptr<WindowSurfacePresenter> presenter_;
  Typematic typematic_;
  std::optional<SDL_Scancode> text_key_;  // a key whose character is still to come as text
  std::chrono::steady_clock::time_point text_key_pressed_;
  // When the X server says the key of the next event was pressed (its event comes just before).
  std::optional<std::chrono::steady_clock::time_point> x_key_pressed_;
  std::unique_ptr<console::ScreenPicture> screen_ = std::make_unique<console::ScreenPicture>();
  std::unique_ptr<PictureIndices> indices_ = std::make_unique<PictureIndices>();
  Uint32 wakeup_event_ = 0;  // redraw, or the game's end
  std::atomic<bool> redraw_requested_{false};
  bool dirty_ = true;
  // Until the game's first picture the window shows nothing: an empty frame
  // before it would hold the intro back until the next refresh.
  bool game_has_drawn_ = false;
  bool window_shown_ = false;
  static constexpr Uint32 kShowWithoutPictureMs = 200;  // a window shows by then, picture or none
  int frames_to_settle_ = 0;
  bool fullscreen_ = false;
  bool covers_by_itself_ = false;  // no window manager: full screen is a borderless window over the screen
  bool blink_on_ = true;
  Uint32 refresh_ms_ = 16;
  Uint32 last_present_ = 0;
  Uint32 next_frame_at() const;  // in SDL's ticks
  bool picture_waiting() const;
  void game_first_waits() override;
  Uint32 title_back_at_ = 0;
  std::string shown_status_;  // the network game's status the title shows
  void show_status_in_title(const std::string& status);
  bool screenshot_failed_ = false;
  std::string record_;
  std::string record_heading_;  // when the title goes back from naming a screenshot, or 0
};

}  // namespace platform
