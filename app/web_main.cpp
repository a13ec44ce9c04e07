// The web page's entry: the same game on the page's one thread, with the web
// device; the functions below are what the page calls between the game's waits.
#include <emscripten.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "console/errors.hpp"
#include "app/net_game.hpp"
#include "app/spoken_game.hpp"
#include "app/version.hpp"
#include "game/flow.hpp"
#include "platform/web/web_device.hpp"
#include "platform/web/page_speech.hpp"
#include "platform/web/web_net.hpp"
#include "platform/web/web_page.hpp"

namespace {

platform::WebDevice& device() {
  static platform::WebDevice d;
  return d;
}

// The network game, while there is one.
platform::WebNet* g_net = nullptr;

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

EMSCRIPTEN_KEEPALIVE int web_cursor_row() {
  return device().cursor_row();
}

EMSCRIPTEN_KEEPALIVE double web_audio_started(int sample_rate) {
  return device().audio_started(sample_rate);
}

}  // extern "C"

// The statuses a network game ends with when it cannot go on, as the native programs'.
constexpr int kNetworkStatus = 4;
constexpr int kDesyncStatus = 5;

// The page's address asks for a network game with --host, --join CODE or --watch CODE, and --relay URL.
struct NetAsked {
  bool host = false;
  std::string join;
  std::string watch;
  std::string relay;
  bool any() const { return host || !join.empty() || !watch.empty(); }
  platform::net::NetPlayer::Role role() const {
    return host ? platform::net::NetPlayer::Role::host
                : join.empty() ? platform::net::NetPlayer::Role::watch : platform::net::NetPlayer::Role::join;
  }
};

NetAsked net_asked(int argc, char** argv) {
  NetAsked asked;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--host") asked.host = true;
    if (arg == "--join" && i + 1 < argc) asked.join = argv[++i];
    if (arg == "--watch" && i + 1 < argc) asked.watch = argv[++i];
    if (arg == "--relay" && i + 1 < argc) asked.relay = argv[++i];
  }
  return asked;
}

// Where the game ends, deep in its stack: the network game is left and the
// page told; web_end never returns. A programming error stops the game's
// thread at once, where it was found.
void end_game(int status, const char* message) {
  if (status == console::kProgrammingErrorStatus) {
    web_failed((std::string("flammikorn: programming error: ") + message).c_str());
    __builtin_trap();
  }
  if (g_net != nullptr) {
    g_net->leave();
    const platform::net::Ending ending = g_net->ending();
    if (status == 0 && ending == platform::net::Ending::desync) status = kDesyncStatus;
    if (status == 0 && ending == platform::net::Ending::room_lost) status = kNetworkStatus;
  }
  web_end(status, "");
}

int main(int argc, char** argv) {
  const NetAsked asked = net_asked(argc, argv);
  std::optional<platform::WebNet> net;
  if (asked.any()) {
    if (asked.relay.empty()) {
      web_end(kNetworkStatus, "Netzspiel: die Adresse nennt keinen Spielserver (relay=ws://…)");
    }
    net.emplace(platform::net::NetSession::Game{app::prompt_seat, app::state_hash});
    device().set_network(&*net);
    g_net = &*net;
    const std::string& code = asked.join.empty() ? asked.watch : asked.join;
    if (const auto problem = net->start(asked.relay, asked.role(), code, std::string(app::kDeterminismId))) {
      web_end(kNetworkStatus, ("Netzspiel: " + *problem).c_str());
    }
  }
  device().attach(net ? net->start_flags() : 0);
  static platform::PageSpeech speech;
  app::tell_game_to(&speech);
  console::set_end_hook(end_game);
  game::run_game();
  return 0;
}
