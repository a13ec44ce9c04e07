// The web page's entry: the same game on the page's one thread, with the web
// device; the functions below are what the page calls between the game's waits.
#include <emscripten.h>

#include <array>
#include <string>
#include <string_view>

#include "console/errors.hpp"
#include "game/flow.hpp"
#include "platform/web/web_device.hpp"
#include "platform/web/web_page.hpp"

namespace {

platform::WebDevice& device() {
  static platform::WebDevice d;
  return d;
}

// The page writes a key event's `key` and `code` here, 64 bytes each, NUL-terminated.
std::array<char, 128> g_key_buffer{};

std::string_view buffer_text(std::size_t offset) {
  const char* text = g_key_buffer.data() + offset;
  std::size_t n = 0;
  while (n < 63 && text[n] != '\0') ++n;
  return {text, n};
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE char* web_key_buffer() {
  return g_key_buffer.data();
}

EMSCRIPTEN_KEEPALIVE int web_key_down(int modifiers) {
  return device().key_down(buffer_text(0), buffer_text(64), static_cast<unsigned>(modifiers)) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void web_key_up() {
  device().key_up(buffer_text(64));
}

EMSCRIPTEN_KEEPALIVE void web_focus_lost() {
  device().focus_lost();
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_render_frame(int blink_on) {
  return device().render_frame(blink_on != 0);
}

EMSCRIPTEN_KEEPALIVE int web_has_blinking_text() {
  return device().has_blinking_text() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const char* web_screen_text() {
  return device().screen_text();
}

EMSCRIPTEN_KEEPALIVE double web_audio_started(int sample_rate) {
  return device().audio_started(sample_rate);
}

}  // extern "C"

int main() {
  device().attach();
  try {
    game::run_game();
  } catch (const console::ProgramEnded& end) {
    web_ended(end.status, "");
  } catch (const console::ProgrammingError& error) {
    web_ended(console::kProgrammingErrorStatus, (std::string("flammikorn: programming error: ") + error.what()).c_str());
  }
  return 0;
}
