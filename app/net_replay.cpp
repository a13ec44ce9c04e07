/*
 * Plays a key script as one seat, or as a spectator, of a network game on the headless device. The
 * order of setup matters: the room is made or entered first, because it settles the keyboard
 * flags, and a seat waits for the other player before the device is built and the game runs. From
 * then on the device's idle hook does the network's work: it steps the NetPlayer, offers the next
 * script key and sleeps until there is news. The run is stopped from inside the game by
 * exceptions, which become the outcome word and the exit status before the outputs are written.
 */
#include "app/net_replay.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

#include "app/net_game.hpp"
#include "app/replay_end.hpp"
#include "app/stream_record.hpp"
#include "app/version.hpp"
#include "console/errors.hpp"
#include "console/keys.hpp"
#include "console/program.hpp"
#include "game/flow.hpp"
#include "platform/headless/recording.hpp"
#include "platform/net/net_player.hpp"
#include "platform/net/ws_transport.hpp"

namespace app {
namespace {

using platform::HeadlessDevice;
using platform::net::NetPlayer;
using platform::net::NetSession;
using SteadyClock = std::chrono::steady_clock;

// Thrown out of the game when the network game cannot go on.
struct NetworkStopped {
  std::string reason;
  int status = kNetworkFailed;
};

struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};

// Gives the status back so that a caller can say the reason and return in one statement.
int failed(std::string_view why) {
  std::cerr << "flammikorn-replay: " << why << "\n";
  return kNetworkFailed;
}

NetPlayer::Start start_of(const NetReplayOptions& options, std::uint8_t keyboard_flags) {
  NetPlayer::Start start;
  // The dereference relies on kDeterminismId being a text that Word::from accepts.
  start.id = *platform::net::Word::from(kDeterminismId);
  start.flags = keyboard_flags;
  // The first match wins: host, then watch when there is no join code, else join. The room's code
  // is filled in by the caller.
  start.role = options.host ? NetPlayer::Role::host : options.join.empty() ? NetPlayer::Role::watch : NetPlayer::Role::join;
  return start;
}

}  // namespace

int replay_over_network(const NetReplayOptions& options, const std::vector<platform::ScriptEvent>& events,
                        std::uint8_t keyboard_flags, long long max_ms, const OutputWriter& write_outputs) {
  // Only key events are sent to the room; the script's other kinds of event are dropped here.
  std::vector<platform::ScriptEvent> keys;
  for (const platform::ScriptEvent& event : events) {
    if (event.kind == platform::ScriptEvent::Kind::key) keys.push_back(event);
  }
  // Declared before the player, which gets the raw pointer, so that the file is closed after the
  // player is gone.
  std::unique_ptr<std::FILE, FileCloser> log;
  if (!options.net_log.empty()) {
    log.reset(std::fopen(options.net_log.c_str(), "w"));
    if (!log) return failed("cannot write " + options.net_log);
  }
  const auto timeout = std::chrono::seconds(options.timeout_seconds);
  // The second argument is the timeout, but at most five seconds: 60 seconds gives 5, 3 seconds
  // gives 3.
  platform::net::WsTransport transport(options.relay, std::min<std::chrono::milliseconds>(timeout, std::chrono::seconds(5)));
  NetPlayer player(NetSession::Game{prompt_seat, state_hash}, transport, log.get());
  NetSession& session = player.session();
  session.note("game " + std::string(kDeterminismId));
  NetPlayer::Start start = start_of(options, keyboard_flags);
  if (!options.host) {
    const std::string& text = options.join.empty() ? options.watch : options.join;
    const auto code = platform::net::RoomCode::from(text);
    if (!code) return failed("not a room code: " + text);
    start.code = *code;
  }
  player.start(start);
  if (const auto problem = player.wait_for_room(timeout)) {
    return failed((player.reached() ? "the relay " : "cannot reach the relay ") + options.relay + ": " + *problem);
  }
  if (options.host) {
    // Written before the wait for the other player, so that whoever reads the code file can still
    // join in time.
    const std::string code = session.code();
    std::cerr << "flammikorn-replay: room " << code << "\n";
    if (!options.code_file.empty()) {
      const std::string error = platform::write_bytes(options.code_file, code + "\n");
      if (!error.empty()) return failed("cannot write " + options.code_file + ": " + error);
    }
  } else {
    // The room's flags replace this script's own, so that the device and the record below both
    // start from the flags the room plays with.
    keyboard_flags = session.flags();
  }
  // A player waits for the other; a spectator starts at once.
  for (auto end = SteadyClock::now() + timeout; !session.spectator() && !session.peer_came();) {
    // Read before the checks: news that comes after this line makes the wait below return at once
    // instead of being slept through.
    const std::uint64_t seen = session.news();
    if (const auto why = session.stopped()) return failed(*why);
    if (session.peer_came()) break;
    if (!session.wait_for_news(seen, end - SteadyClock::now())) return failed("the other player did not come");
  }

  // The device gets no events of its own, since the script's keys reach the game through the
  // session; hence it must not stop for want of them.
  HeadlessDevice device({}, max_ms * console::kMillisecond);
  device.set_stop_when_used_up(false);
  device.attach(keyboard_flags);
  StreamRecord record(keyboard_flags);
  console::Nanos last_applied = 0;
  // The record holds each key's delay since the key applied before it, in whole milliseconds: keys
  // applied at 1500 and 1800 ms are written with 1500 and 300.
  session.set_applied_handler([&](const console::KeyPress& press, console::Nanos at) {
    record.add(press, static_cast<std::uint32_t>((at - last_applied) / console::kMillisecond));
    last_applied = at;
  });
  std::size_t next_key = 0;
  auto progress_at = SteadyClock::now();  // the latest key either way
  bool loss_said = false;
  // Returns true once a key was delivered or the clock was moved, so that the game can go on;
  // otherwise it loops, or leaves the game by throwing.
  device.set_idle_hook([&](console::Nanos deadline) {
    for (;;) {
      // Whatever comes from here on ends the wait below at once.
      const std::uint64_t seen = session.news();
      const NetPlayer::Step step = player.step(device.now());
      if (step.kind == NetPlayer::Step::Kind::delivered) {
        progress_at = SteadyClock::now();
        return true;
      }
      if (step.kind == NetPlayer::Step::Kind::wait_until) {
        // The earlier of the two: with a step until 900 ms and a deadline of 500 ms the device
        // goes to 500 first.
        device.wait_until(std::min(step.until, deadline));
        return true;
      }
      // A spectator follows the game until its players left and the room ended.
      if (session.spectator() && session.quiet() && (session.everyone_gone() || session.stopped()) &&
          player.ending() == platform::net::Ending::none) {
        throw HeadlessDevice::ScriptDone{};
      }
      // Comes after the spectator's test, so that a room that ended in the normal way is no
      // failure for a spectator; a desync does not pass that test and is reported here.
      if (const auto why = session.stopped()) {
        throw NetworkStopped{*why, player.ending() == platform::net::Ending::desync ? kNetworkDiffered : kNetworkFailed};
      }
      if (!session.connected() && !loss_said) {
        std::cerr << "flammikorn-replay: Verbindung zum Spielserver verloren; neuer Versuch\n";
        loss_said = true;
      }
      // Cleared when the link is back, so that a later loss is said again, but each loss only
      // once.
      loss_said = loss_said && !session.connected();
      if (next_key < keys.size() && keys[next_key].press.key == platform::net::kF1Key) {
        player.local_key(keys[next_key++].press);  // leaves this machine's game only
        return true;
      }
      if (next_key < keys.size()) {
        const auto delay = keys[next_key].delay.value_or(0) / console::kMillisecond;
        // The index moves on only when the key was sent; otherwise the same key is offered again
        // on a later round.
        if (session.offer(keys[next_key].press, static_cast<std::uint32_t>(delay)) == NetSession::Offer::sent) {
          ++next_key;
          progress_at = SteadyClock::now();
          continue;
        }
      }
      if (player_done(session, next_key < keys.size(), prompt_seat())) throw HeadlessDevice::ScriptDone{};
      // Counted from the latest key sent or delivered, not from the start, so that a long game
      // does not run into the timeout while keys still flow.
      const auto left = progress_at + timeout - SteadyClock::now();
      if (left <= SteadyClock::duration::zero()) {
        throw NetworkStopped{session.connected() ? "nothing came from the relay for " +
                                                       std::to_string(options.timeout_seconds) + " seconds (--net-timeout)"
                                                 : std::string("Verbindung zum Spielserver verloren")};
      }
      // A step may ask to be called again sooner: with 20 ms in step.after and 60 seconds left the
      // wait is 20 ms, with 0 it is the whole 60 seconds.
      const auto wait = step.after > 0 ? std::min<SteadyClock::duration>(std::chrono::nanoseconds(step.after), left) : left;
      session.wait_for_news(seen, wait);
    }
  });

  // Stays "ended" with status 0 unless a handler below changes it. Running out of keys is
  // "waiting", also with status 0.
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
    status = stop.status;
  } catch (const console::ProgrammingError& error) {
    std::cerr << "flammikorn-replay: programming error: " << error.what() << "\n";
    return console::kProgrammingErrorStatus;
  }
  player.leave();
  if (stopped) std::cerr << "flammikorn-replay: " << *stopped << "\n";
  const long long virtual_ms = device.now() / console::kMillisecond;
  std::cout << outcome << " " << virtual_ms << "\n";
  bool ok = write_outputs(device, std::string_view(outcome) == "ended", virtual_ms);
  if (!options.record.empty()) {
    const std::string error = platform::write_bytes(options.record, record.text());
    if (!error.empty()) std::cerr << "flammikorn-replay: cannot write " << options.record << ": " << error << "\n";
    ok = ok && error.empty();
  }
  // A failed write gives 1 only after a run that went well; a timeout or network status is kept,
  // as it says more.
  if (!ok && status == 0) return 1;
  return status;
}

}  // namespace app
