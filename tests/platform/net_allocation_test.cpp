// A network game's side on the game's thread takes nothing from the heap
// while rounds are played: the same rounds as a game on one machine, every
// key going through the network player to a fake relay and back, and into
// the record. The relay's side is the connection thread's work and is not counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/net_game.hpp"
#include "app/stream_record.hpp"
#include "platform/net/net_player.hpp"
#include "platform/net/transport.hpp"
#include "support/allocation_counter.hpp"
#include "support/game_fixture.hpp"
#include "support/rounds_script.hpp"

namespace {

using namespace testing_support;
using platform::net::MessageText;
using platform::net::NetPlayer;
using platform::net::NetSession;

// Answers what seat 1's session sent as the relay and seat 2 would: each key
// comes back as the next stream key, each hash is matched by the other's.
class FakeRelay {
 public:
  void take(std::string_view text) {
    ASSERT_LT(waiting_, sent_.size());
    sent_[waiting_].clear();
    sent_[waiting_++].append(text);
  }

  void answer(NetSession& session) {
    const UncountedScope uncounted;
    for (std::size_t i = 0; i < waiting_; ++i) {
      const std::string text(sent_[i].view());
      if (text.starts_with("key ")) {
        const std::size_t code = text.rfind(' ');
        stream(session, 1, text.substr(code + 1));
      } else if (text.starts_with("hash ")) {
        session.on_message("peerhash 2 " + text.substr(5));
      }
    }
    waiting_ = 0;
  }

  // A key typed on the other machine.
  void peer_types(NetSession& session, const console::KeyPress& press) {
    const UncountedScope uncounted;
    stream(session, 2, std::to_string(platform::net::key_code(press)));
  }

 private:
  void stream(NetSession& session, int seat, const std::string& code) {
    session.on_message("seq " + std::to_string(++seq_) + " " + std::to_string(seat) + " 0 " + code);
  }

  std::array<MessageText, 8> sent_{};
  std::size_t waiting_ = 0;
  std::uint64_t seq_ = 0;
};

// Hands what the player sends to the fake relay; always open.
class FakeTransport final : public platform::net::Transport {
 public:
  explicit FakeTransport(FakeRelay& relay) : relay_(relay) {}
  void open() override { listener_->on_open(); }
  void send(std::string_view text) override {
    if (!text.starts_with("ping") && !text.starts_with("host")) relay_.take(text);
  }
  void close() override {}

 private:
  FakeRelay& relay_;
};

TEST(Allocations, NoneOnTheGameThreadWhileRoundsArePlayedOverTheNetwork) {
  game::state = game::GameState{};
  reset_allocations();
  auto script = platform::parse_script(kSeveralRounds);
  ASSERT_EQ(script.error, "");
  FakeRelay relay;
  FakeTransport transport(relay);
  NetPlayer player(NetSession::Game{app::prompt_seat, app::state_hash}, transport);
  NetSession& session = player.session();
  player.start(NetPlayer::Start{});
  session.on_message("room ACDE34 1 0123456789abcdef 0");
  session.on_message("peer 2 here");
  app::StreamRecord record(0);  // as with --record
  console::Nanos last_applied = 0;
  session.set_applied_handler([&](const console::KeyPress& press, console::Nanos at) {
    record.add(press, static_cast<std::uint32_t>((at - last_applied) / console::kMillisecond));
    last_applied = at;
  });

  platform::HeadlessDevice device({});
  device.attach(0);
  std::size_t next = 0;
  int rounds_seen = 0;
  device.set_idle_hook([&](console::Nanos deadline) {
    const NetPlayer::Step step = player.step(device.now());
    relay.answer(session);
    if (step.kind == NetPlayer::Step::Kind::delivered) return true;
    if (step.kind == NetPlayer::Step::Kind::wait_until) {
      device.wait_until(std::min(step.until, deadline));
      return true;
    }
    for (; next < script.events.size(); ++next) {
      const platform::ScriptEvent& event = script.events[next];
      if (event.kind == platform::ScriptEvent::Kind::key) break;
      count_allocations(event.file == "start");
      if (event.file == "stop") rounds_seen = static_cast<int>(game::state.score_p1 + game::state.score_p2);
    }
    if (next == script.events.size()) return false;  // the device's empty script ends the game
    const console::KeyPress press = script.events[next++].press;
    if (app::prompt_seat() == 2) {
      relay.peer_types(session, press);
    } else {
      player.local_key(press);  // typed: the player sends it at once
      player.step(device.now());
      relay.answer(session);
    }
    return true;
  });
  try {
    game::run_game();
  } catch (const platform::HeadlessDevice::ScriptDone&) {
  }
  count_allocations(false);
  EXPECT_FALSE(session.stopped()) << *session.stopped();
  EXPECT_GE(rounds_seen, 3);
  EXPECT_EQ(allocations_counted(), 0);
  const auto keys = std::count_if(script.events.begin(), script.events.end(),
                                  [](const auto& event) { return event.kind == platform::ScriptEvent::Kind::key; });
  EXPECT_EQ(std::count(record.text().begin(), record.text().end(), '\n'), keys) << record.text();
}

}  // namespace
