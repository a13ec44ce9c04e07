#include "platform/net/net_player.hpp"

#include <algorithm>
#include <utility>

namespace platform::net {

console::Nanos NetPlayer::steady_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

NetPlayer::NetPlayer(NetSession::Game game, Transport& transport, std::FILE* log, Clock clock)
    : transport_(transport),
      clock_(std::move(clock)),
      session_(std::move(game), [this](std::string_view text) { transport_.send(text); }, log) {
  transport_.set_listener(this);
  session_.set_news_handler([this] { wake_device(); });
  session_.set_pong_handler([this](std::uint64_t number) {
    if (number == ping_sent_.load()) round_trip_ = clock_() - static_cast<console::Nanos>(number);
  });
}

NetPlayer::~NetPlayer() {
  transport_.close();
  transport_.set_listener(nullptr);
}

void NetPlayer::open_link(std::string first) {
  {
    std::lock_guard lock(mutex_);
    link_ = Link::opening;
    first_.clear();
    first_.append(first);
  }
  transport_.open();
}

void NetPlayer::start(const Start& start) {
  id_ = start.id;
  switch (start.role) {
    case Role::host: return open_link(format_message(HostMessage{start.id, start.flags}));
    case Role::join: return open_link(format_message(JoinMessage{start.code, start.id}));
    case Role::watch: return open_link(format_message(WatchMessage{start.code, start.id}));
  }
}

std::optional<std::string> NetPlayer::wait_for_room(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const std::uint64_t seen = session_.news();
    if (session_.in_room()) return std::nullopt;
    if (auto problem = refusal()) return problem;
    if (!session_.wait_for_news(seen, end - std::chrono::steady_clock::now())) {
      return std::string("Keine Antwort vom Spielserver");
    }
  }
}

void NetPlayer::leave() {
  bool say_bye = false;
  {
    std::lock_guard lock(mutex_);
    say_bye = link_ == Link::open && !left_ && session_.in_room();
    left_ = true;
  }
  if (say_bye) transport_.send(format_message(ByeMessage{}));
  transport_.close();
}

bool NetPlayer::reached() const {
  std::lock_guard lock(mutex_);
  return ever_open_;
}

Ending NetPlayer::ending() const { return session_.ending(); }

NetStatus NetPlayer::status_now() const {
  NetStatus status;
  status.session = session_.view();
  const console::Nanos round_trip = round_trip_.load();
  if (round_trip >= 0) status.round_trip_ms = static_cast<int>(round_trip / console::kMillisecond);
  std::lock_guard lock(mutex_);
  status.link = !ever_open_                                           ? NetStatus::Link::connecting
                : status.session.in_room && !status.session.connected ? NetStatus::Link::reconnecting
                                                                      : NetStatus::Link::open;
  status.key_refused = refused_until_ != 0;
  status.left = left_;
  return status;
}

void NetPlayer::on_open() {
  MessageText first;
  {
    std::lock_guard lock(mutex_);
    link_ = Link::open;
    ever_open_ = true;
    first = first_;
  }
  transport_.send(first.view());
  wake_device();
}

void NetPlayer::on_message(std::string_view text) { session_.on_message(text); }

void NetPlayer::on_lost(std::string_view reason) {
  const bool was_playing = session_.connected();
  {
    std::lock_guard lock(mutex_);
    link_ = Link::closed;
    if (was_playing) pause_ = 0;  // a connection that worked: the back-off starts afresh
  }
  session_.on_lost(reason);
}

void NetPlayer::wake_device() {
  {
    // Only a status that reads differently is worth a redraw: a needless one
    // just before the key's own picture would hold that back a whole frame.
    std::string now = status();
    std::lock_guard lock(device_mutex_);
    if (device_ != nullptr) {
      device_->wake();
      if (now != status_told_) {
        status_told_ = std::move(now);
        device_->screen_changed();
      }
    }
  }
  if (on_news_) on_news_();
}

void NetPlayer::device_gone() {
  std::lock_guard lock(device_mutex_);
  device_ = nullptr;
}

void NetPlayer::local_key(const console::KeyPress& press) {
  if (press.key == kF1Key) {
    // F1 ends this machine's game whatever the network does, where the game
    // takes it; the room hears that this player left when the game is over (leave()).
    console::key_pressed(press);
  } else {
    std::lock_guard lock(mutex_);
    keys_.push(press);
  }
  std::lock_guard lock(device_mutex_);
  if (device_ != nullptr) device_->wake();
}

NetPlayer::Step NetPlayer::step(console::Nanos device_now) {
  const console::Nanos now = clock_();
  Step out;
  bool reopen = false;
  bool ping = false;
  bool live = false;
  console::Nanos retry_in = 0;  // a resume waits out its back-off this long
  {
    std::lock_guard lock(mutex_);
    if (refused_until_ != 0 && now >= refused_until_) {
      refused_until_ = 0;
      out.status_changed = true;
    }
    if (left_) {
      return out;  // the game is over
    }
    if (auto message = session_.take_resume_message()) {
      // A lost connection is tried again with back-off, for as long as the game goes on.
      resume_ = std::move(message);
      if (pause_ == 0) {
        next_try_ = now;
        pause_ = kFirstPause;
      }
    }
    if (resume_ && link_ == Link::closed) {
      if (now < next_try_) {
        retry_in = next_try_ - now;
      } else {
        first_.clear();
        first_.append(*std::exchange(resume_, std::nullopt));
        link_ = Link::opening;
        next_try_ = now + pause_;
        pause_ = std::min(pause_ * 2, kLongestPause);
        reopen = true;
      }
    } else if (link_ == Link::open && session_.in_room() && session_.connected()) {
      live = true;
      if (now >= next_ping_) {
        next_ping_ = now + kPingEvery;
        ping_sent_ = static_cast<std::uint64_t>(now);
        ping = true;
      }
    }
  }
  if (reopen) transport_.open();
  if (ping) {
    MessageText text;
    format_message(PingMessage{static_cast<std::uint64_t>(now)}, text);
    transport_.send(text.view());
  }
  if (!session_.in_room()) return out;  // the room is still to come: its news wakes the poll
  // The keys the relay sent are the game's whatever became of the link since,
  // also once the room ended: a spectator sees the players' last moves.
  const NetSession::Poll poll = session_.poll(device_now);
  if (std::exchange(was_catching_up_, session_.catching_up()) && !was_catching_up_) {
    out.status_changed = true;  // the held picture is shown now
  }
  if (poll.kind == NetSession::Poll::Kind::delivered) {
    out.kind = Step::Kind::delivered;
    return out;
  }
  if (poll.kind == NetSession::Poll::Kind::wait) {
    out.kind = Step::Kind::wait_until;
    out.until = retry_in > 0 ? std::min(poll.until, device_now + retry_in) : poll.until;
    return out;
  }
  if (!live) {
    out.after = retry_in;  // else the connection's news wakes the poll
    return out;
  }
  std::lock_guard lock(mutex_);
  while (!keys_.empty()) {
    if (!session_.peer_came() || session_.spectator()) {
      keys_.pop();  // nobody to play with, or only watching
      continue;
    }
    const NetSession::Offer offer = session_.offer(keys_.front());
    if (offer == NetSession::Offer::busy) break;  // it waits for the key in flight, or to be judged later
    keys_.pop();
    if (offer == NetSession::Offer::sent) break;
    refused_until_ = now + kRefusalShown;
    out.status_changed = true;
  }
  console::Nanos next = next_ping_;
  if (refused_until_ != 0) next = std::min(next, refused_until_);
  out.after = std::max<console::Nanos>(next - now, console::kMillisecond);
  return out;
}

bool NetPlayer::empty_poll(console::Device& device, console::Nanos deadline) {
  {
    std::lock_guard lock(device_mutex_);
    device_ = &device;
  }
  const Step next = step(device.now());
  if (next.status_changed) device.screen_changed();
  if (on_poll_) on_poll_();  // before the wait below
  switch (next.kind) {
    case Step::Kind::delivered: return true;
    case Step::Kind::wait_until: device.wait_until(std::min(next.until, deadline)); return true;
    case Step::Kind::wait:
      if (next.after == 0) return false;  // news or a key wakes the device
      device.wait_until(device.now() + next.after);
      return true;
  }
  return false;
}

}  // namespace platform::net
