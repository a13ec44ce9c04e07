#include "platform/web/web_device.hpp"

#include <emscripten.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "console/clock.hpp"
#include "console/input.hpp"
#include "console/palette.hpp"
#include "console/program.hpp"
#include "platform/web/screen_text.hpp"
#include "platform/web/web_keys.hpp"
#include "platform/web/web_page.hpp"

namespace platform {
namespace {

// Tones are rendered this far ahead of the clock at the most.
constexpr console::Nanos kAudioAhead = 250 * console::kMillisecond;

int key_id(std::string_view code) {
  return static_cast<int>(std::hash<std::string_view>{}(code) & 0x7FFFFFFF);
}

}  // namespace

WebDevice::WebDevice() : start_ms_(emscripten_get_now()) {}

WebDevice::~WebDevice() {
  console::tone_player().set_listener(nullptr);
}

void WebDevice::attach(std::uint8_t keyboard_flags) {
  console::start_console(*this, console::ConsoleStart{keyboard_flags, console::kTextMode});
  console::tone_player().set_listener(this);
}

console::Nanos WebDevice::now() {
  return static_cast<console::Nanos>((emscripten_get_now() - start_ms_) * 1e6) + skipped_;
}

bool WebDevice::picture_held() const { return network_ != nullptr && network_->catching_up(); }

void WebDevice::wait_until(console::Nanos deadline) {
  wait(deadline);
}

void WebDevice::keyboard_idle(console::Nanos deadline) {
  if (network_ != nullptr) {
    network_wait_ = true;  // its waits are for the network, never skipped
    const bool handled = network_->empty_poll(*this, deadline);
    network_wait_ = false;
    if (handled) return;
  }
  wait(std::nullopt);
}

void WebDevice::wake() {
  wake_pending_ = true;
  web_wake();
}

void WebDevice::screen_changed() {
  // While a rejoin or a spectator catches up, only the present picture is shown, once there.
  if (!picture_held()) web_screen_changed();
}

void WebDevice::sync_tones() {
  console::TonePlayer& player = console::tone_player();
  player.advance_to(console::fine_tick_at(now()));
  if (!audio_) return;
  if (player.idle()) audio_->player_silent();
  audio_->render_until(audio_->sample_at(console::fine_tick_at(now() + kAudioAhead)));
}

void WebDevice::wait(std::optional<console::Nanos> deadline) {
  // A catch-up plays the past at machine speed, the game's own pauses passing
  // at once; not once the page's audio runs, whose clock cannot jump.
  if (deadline && !network_wait_ && !audio_ && picture_held()) {
    skipped_ += std::max<console::Nanos>(0, *deadline - now());
    wake_pending_ = false;
    return;
  }
  for (;;) {
    sync_tones();
    while (const auto repeat = typematic_.due(now_ms())) press(*repeat);
    if (wake_pending_) break;
    const console::Nanos t = now();
    if (deadline && *deadline <= t) break;
    // Besides the caller's deadline: the tone player's next start or end, a
    // held key's next repeat, and tones still to render.
    std::optional<console::Nanos> until = deadline;
    const auto sooner = [&](console::Nanos when) { until = until ? std::min(*until, when) : when; };
    if (const std::int64_t tick = console::tone_player().next_event_tick(); tick != console::kNoTick) {
      sooner(console::nanos_at_fine_tick(tick) + 1);
    }
    if (const auto repeat = typematic_.next_due()) sooner(static_cast<console::Nanos>(*repeat) * console::kMillisecond);
    if (audio_ && audio_->has_backlog()) sooner(t + kAudioAhead / 2);
    web_sleep(until ? static_cast<double>(std::max<console::Nanos>(0, *until - t)) / 1e6 : -1.0);
  }
  wake_pending_ = false;
}

void WebDevice::tone_started(const console::ToneEvent& event) {
  if (audio_) audio_->tone_started(event);
}

bool WebDevice::key_down(std::string_view key, std::string_view code, unsigned modifiers) {
  const auto press = pc_key_from_web(key, code, modifiers);
  if (!press) return false;
  this->press(*press);
  typematic_.press(key_id(code), *press, now_ms());
  return true;
}

void WebDevice::press(const console::KeyPress& key) {
  if (network_ != nullptr) return network_->local_key(key);
  console::key_pressed(key);
}

void WebDevice::key_up(std::string_view code) {
  typematic_.release(key_id(code));
}

namespace {

// Each colour's four bytes, copied at once: the first frame is drawn while a
// phone is still busy with the page.
constexpr auto kColours = [] {
  std::array<std::array<std::uint8_t, 4>, console::kPalette.size()> colours{};
  for (std::size_t c = 0; c < colours.size(); ++c) {
    colours[c] = {console::kPalette[c].r, console::kPalette[c].g, console::kPalette[c].b, 255};
  }
  return colours;
}();

}  // namespace

const std::uint8_t* WebDevice::render_frame(bool blink_on) {
  console::copy_screen(*screen_);
  console::render_pixels(*screen_, blink_on, *indices_);
  std::uint8_t* out = rgba_->data();
  for (const std::uint8_t index : *indices_) {
    std::memcpy(out, kColours[index & 15].data(), 4);
    out += 4;
  }
  return rgba_->data();
}

bool WebDevice::has_blinking_text() const {
  if (screen_->mode != console::kTextMode) return false;
  return std::any_of(screen_->cells.begin(), screen_->cells.end(),
                     [](const console::Cell& c) { return (c.colour & 0x80) != 0; });
}

const char* WebDevice::screen_text() {
  return platform::screen_text(*screen_, *text_);
}

double WebDevice::audio_started(int sample_rate) {
  if (!audio_) {
    audio_.emplace(sample_rate, [](std::span<const std::int16_t> samples, std::int64_t first) {
      web_play(samples.data(), static_cast<int>(samples.size()), static_cast<double>(first));
    });
  }
  return static_cast<double>(now()) / 1e6;
}

}  // namespace platform
