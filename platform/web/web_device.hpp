#pragma once
// The web page's device: the game runs on the page's one thread, and every
// wait of the game yields to the browser (ASYNCIFY) until its deadline or
// until a key, an end request or a tone start wakes it. The page draws the
// picture when it has changed, feeds the keys and plays the tones.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "console/device.hpp"
#include "console/screen.hpp"
#include "console/tone.hpp"
#include "platform/realtime/network_seam.hpp"
#include "platform/realtime/typematic.hpp"
#include "platform/web/screen_text.hpp"
#include "platform/web/tone_chunks.hpp"

namespace platform {

class WebDevice final : public console::Device, private console::ToneListener {
 public:
  WebDevice();
  ~WebDevice() override;
  WebDevice(const WebDevice&) = delete;
  WebDevice& operator=(const WebDevice&) = delete;

  // Starts the console on this device, its keyboard flags as given.
  void attach(std::uint8_t keyboard_flags = 0);
  // In a network game the keys go to `seam`, which is asked first at each empty poll.
  void set_network(NetworkSeam* seam) { network_ = seam; }

  console::Nanos now() override;
  void wait_until(console::Nanos deadline) override;
  // Nothing but a key, an end request or a tone can change what the poll
  // finds, so it waits for them without a timer.
  void keyboard_idle(console::Nanos deadline) override;
  void wake() override;
  void screen_changed() override;
  void sync_tones() override;

  // From the page, between two waits of the game.
  bool key_down(std::string_view key, std::string_view code, unsigned modifiers);
  void key_up(std::string_view code);
  void focus_lost() { typematic_.release_all(); }
  // The picture as 640 x 350 RGBA pixels.
  const std::uint8_t* render_frame(bool blink_on);
  bool has_blinking_text() const;
  // The text rows of the picture last rendered (screen_text.hpp).
  const char* screen_text();
  // The cursor's row (1..25) in the picture last rendered: the prompt's row.
  int cursor_row() const { return screen_->cursor_row; }
  // The page's audio runs at `sample_rate`; returns the console time in ms
  // from which on tones are played.
  double audio_started(int sample_rate);

 private:
  void wait(std::optional<console::Nanos> deadline);
  void press(const console::KeyPress& key);
  void tone_started(const console::ToneEvent& event) override;
  std::uint32_t now_ms() { return static_cast<std::uint32_t>(now() / console::kMillisecond); }

  bool picture_held() const;

  double start_ms_;
  console::Nanos skipped_ = 0;  // the pauses a catch-up did not wait for
  bool network_wait_ = false;   // in the network's empty poll
  bool wake_pending_ = false;
  NetworkSeam* network_ = nullptr;
  Typematic typematic_;
  std::optional<ToneChunks> audio_;
  std::unique_ptr<std::array<char, kScreenTextBytes>> text_ = std::make_unique<std::array<char, kScreenTextBytes>>();
  std::unique_ptr<console::ScreenPicture> screen_ = std::make_unique<console::ScreenPicture>();
  // Each frame writes them whole: left uncleared (new without braces), which
  // spared the page's start a megabyte of stores.
  using Indices = std::array<std::uint8_t, console::kScreenWidth * console::kScreenHeight>;
  using Rgba = std::array<std::uint8_t, 4 * console::kScreenWidth * console::kScreenHeight>;
  std::unique_ptr<Indices> indices_ = std::unique_ptr<Indices>(new Indices);
  std::unique_ptr<Rgba> rgba_ = std::unique_ptr<Rgba>(new Rgba);
};

}  // namespace platform
