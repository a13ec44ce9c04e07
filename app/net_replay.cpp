#include "app/net_replay.hpp"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "app/net_game.hpp"
#include "app/stream_record.hpp"
#include "app/version.hpp"
#include "console/errors.hpp"
#include "console/keys.hpp"
#include "console/program.hpp"
#include "game/flow.hpp"
#include "platform/headless/recording.hpp"
#include "platform/net/net_session.hpp"
#include "platform/net/ws_client.hpp"

namespace app {
namespace {

using platform::HeadlessDevice;
using platform::net::NetSession;

// Thrown out of the game when the network game cannot go on.
struct NetworkStopped {
  std::string reason;
};

struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};

int failed(std::string_view why) {
  std::cerr << "flammikorn-replay: " << why << "\n";
  return kNetworkFailed;
}

}  // namespace

int replay_over_network(const NetReplayOptions& options, const std::vector<platform::ScriptEvent>& events,
                        std::uint8_t keyboard_flags, long long max_ms, const OutputWriter& write_outputs) {
  std::vector<platform::ScriptEvent> keys;
  for (const platform::ScriptEvent& event : events) {
    if (event.kind == platform::ScriptEvent::Kind::key) keys.push_back(event);
  }
  std::unique_ptr<std::FILE, FileCloser> log;
  if (!options.net_log.empty()) {
    log.reset(std::fopen(options.net_log.c_str(), "w"));
    if (!log) return failed("cannot write " + options.net_log);
  }
  const auto timeout = std::chrono::seconds(options.timeout_seconds);
  std::unique_ptr<platform::net::WsClient> client;
  NetSession session(NetSession::Game{prompt_seat, state_hash}, [&](std::string_view text) { client->send(text); },
                     log.get());
  client = std::make_unique<platform::net::WsClient>(session);
  session.note("game " + std::string(kDeterminismId));
  if (const auto error = client->connect(options.relay, timeout)) {
    return failed("cannot reach the relay " + options.relay + ": " + *error);
  }
  const platform::net::Word id = *platform::net::Word::from(kDeterminismId);
  if (options.host) {
    if (const auto error = session.host(id, keyboard_flags, timeout)) return failed(*error);
    const std::string code(session.code());
    std::cerr << "flammikorn-replay: room " << code << "\n";
    if (!options.code_file.empty()) {
      const std::string error = platform::write_bytes(options.code_file, code + "\n");
      if (!error.empty()) return failed("cannot write " + options.code_file + ": " + error);
    }
  } else {
    const auto code = platform::net::RoomCode::from(options.join);
    if (!code) return failed("not a room code: " + options.join);
    if (const auto error = session.join(*code, id, timeout)) return failed(*error);
    keyboard_flags = session.flags();
  }
  if (const auto error = session.wait_for_peer(timeout)) return failed(*error);

  HeadlessDevice device({}, max_ms * console::kMillisecond);
  device.set_stop_when_used_up(false);
  device.attach(keyboard_flags);
  StreamRecord record(keyboard_flags);
  console::Nanos last_applied = 0;
  session.set_applied_handler([&](const console::KeyPress& press, console::Nanos at) {
    record.add(press, static_cast<std::uint32_t>((at - last_applied) / console::kMillisecond));
    last_applied = at;
  });
  // A lost connection is resumed with back-off, for as long as --net-timeout allows.
  const auto resume = [&](const std::string& message) {
    std::cerr << "flammikorn-replay: Verbindung zum Spielserver verloren; trying again\n";
    const auto lost_at = std::chrono::steady_clock::now();
    auto pause = std::chrono::milliseconds(250);
    for (;;) {
      auto fresh = std::make_unique<platform::net::WsClient>(session);
      const auto error = fresh->connect(options.relay, std::min<std::chrono::milliseconds>(timeout, std::chrono::seconds(5)));
      client = std::move(fresh);
      if (!error) {
        client->send(message);
        return;
      }
      if (std::chrono::steady_clock::now() - lost_at + pause > timeout) {
        throw NetworkStopped{"Verbindung zum Spielserver verloren"};
      }
      std::this_thread::sleep_for(pause);
      pause = std::min<std::chrono::milliseconds>(pause * 2, std::chrono::seconds(4));
    }
  };
  std::size_t next_key = 0;
  device.set_idle_hook([&](console::Nanos deadline) {
    for (;;) {
      // Whatever comes from here on ends the wait below at once.
      const std::uint64_t seen = session.news();
      if (const auto message = session.take_resume_message()) {
        resume(*message);
        continue;
      }
      const NetSession::Poll poll = session.poll(device.now());
      if (poll.kind == NetSession::Poll::Kind::delivered) return true;
      if (poll.kind == NetSession::Poll::Kind::wait) {
        device.wait_until(std::min(poll.until, deadline));
        return true;
      }
      if (const auto why = session.stopped()) throw NetworkStopped{*why};
      if (next_key < keys.size()) {
        const auto delay = keys[next_key].delay.value_or(0) / console::kMillisecond;
        if (session.offer(keys[next_key].press, static_cast<std::uint32_t>(delay)) == NetSession::Offer::sent) {
          ++next_key;
          continue;
        }
      } else if (session.quiet() && (prompt_seat() == session.seat() || !session.peer_here())) {
        // Nothing more can come: this seat's prompt with its keys used up, or the other player left.
        throw HeadlessDevice::ScriptDone{};
      }
      if (!session.wait_for_news(seen, timeout)) {
        throw NetworkStopped{"nothing came from the relay for " + std::to_string(options.timeout_seconds) +
                             " seconds (--net-timeout)"};
      }
    }
  });

  const char* outcome = "ended";
  int status = 0;
  std::optional<std::string> stopped;
  try {
    game::run_game();
  } catch (const console::ProgramEnded&) {
  } catch (const HeadlessDevice::ScriptDone&) {
    outcome = "waiting";
  } catch (const HeadlessDevice::TimeLimitReached&) {
    outcome = "timeout";
    status = 3;
  } catch (const NetworkStopped& stop) {
    outcome = "stopped";
    stopped = stop.reason;
    status = kNetworkFailed;
  } catch (const console::ProgrammingError& error) {
    std::cerr << "flammikorn-replay: programming error: " << error.what() << "\n";
    return console::kProgrammingErrorStatus;
  }
  client->close();
  if (stopped) std::cerr << "flammikorn-replay: " << *stopped << "\n";
  const long long virtual_ms = device.now() / console::kMillisecond;
  std::cout << outcome << " " << virtual_ms << "\n";
  bool ok = write_outputs(device, std::string_view(outcome) == "ended", virtual_ms);
  if (!options.record.empty()) {
    const std::string error = platform::write_bytes(options.record, record.text());
    if (!error.empty()) std::cerr << "flammikorn-replay: cannot write " << options.record << ": " << error << "\n";
    ok = ok && error.empty();
  }
  if (!ok && status == 0) return 1;
  return status;
}

}  // namespace app
