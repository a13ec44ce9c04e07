#include "app/net_play.hpp"

#include <chrono>
#include <fstream>
#include <iostream>
#include <unistd.h>

#include "app/net_game.hpp"
#include "app/version.hpp"

namespace app {
namespace {

constexpr auto kAnswerTimeout = std::chrono::seconds(15);
constexpr auto kWaitSlice = std::chrono::milliseconds(200);
constexpr std::uint8_t kF1Key = 59;

std::string this_machine() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "THIS-MACHINE";
  return name;
}

}  // namespace

NetPlay::NetPlay()
    : session_(platform::net::NetSession::Game{prompt_seat, state_hash},
               [this](std::string_view text) { client_->send(text); }, nullptr) {
  session_.set_news_handler([this] {
    std::lock_guard lock(device_mutex_);
    if (device_ != nullptr) {
      device_->wake();
      device_->screen_changed();  // the status may have changed
    }
  });
}

NetPlay::~NetPlay() {
  if (client_) client_->close();
  if (relay_) {
    relay_->stop();
    relay_thread_.join();
  }
  if (log_ != nullptr) std::fclose(log_);
}

std::optional<std::string> NetPlay::start(const NetPlayOptions& options, bool (*interrupted)()) {
  relay_url_ = options.relay;
  if (!options.listen.empty()) {
    platform::net::RelayServerOptions relay;
    if (!platform::net::parse_listen_address(options.listen, relay.address, relay.port)) {
      return "bad --listen " + options.listen + " (ADDR:PORT, for example 0.0.0.0:8765)";
    }
    try {
      relay_ = std::make_unique<platform::net::RelayServer>(relay);
    } catch (const std::exception& error) {
      return std::string(error.what());
    }
    relay_thread_ = std::thread([this] { relay_->run(); });
    const std::string port = std::to_string(relay_->port());
    const bool everywhere = relay.address == "0.0.0.0" || relay.address == "::";
    relay_url_ = "ws://" + (everywhere ? std::string("127.0.0.1") : options.listen.substr(0, options.listen.rfind(':'))) +
                 ":" + port;
    const std::string shown = everywhere ? "ws://" + this_machine() + ":" + port : relay_url_;
    std::cout << "The relay runs here; the other player joins it at " << shown << "\n";
  }
  if (!options.net_log.empty()) {
    log_ = std::fopen(options.net_log.c_str(), "w");
    if (log_ == nullptr) return "cannot write " + options.net_log;
    session_.set_log(log_);
  }
  record_path_ = options.record;
  if (!record_path_.empty()) {
    record_.emplace(0);
    session_.set_applied_handler([this](const console::KeyPress& press, console::Nanos at) {
      record_->add(press, static_cast<std::uint32_t>((at - last_applied_) / console::kMillisecond));
      last_applied_ = at;
    });
  }
  client_ = std::make_unique<platform::net::WsClient>(session_);
  if (const auto error = client_->connect(relay_url_, kAnswerTimeout)) {
    return "cannot reach the relay " + relay_url_ + ": " + *error;
  }
  const platform::net::Word id = *platform::net::Word::from(kDeterminismId);
  if (options.host) {
    if (const auto error = session_.host(id, 0, kAnswerTimeout)) return error;
    const std::string code(session_.code());
    std::cout << "Room " << code << ". The other player joins with\n"
              << "  flammikorn --join " << code << " --relay " << relay_url_ << "\n"
              << "or in a browser, wherever the page is hosted:\n"
              << "  flammikorn.html#join=" << code << "&relay=" << relay_url_ << "\n";
    if (!options.code_file.empty()) {
      std::ofstream out(options.code_file);
      out << code << "\n";
      if (!out.flush()) return "cannot write " + options.code_file;
    }
    std::cout << "Waiting for Spieler 2 ..." << std::endl;
  } else {
    const auto code = platform::net::RoomCode::from(options.join);
    if (!code) return "not a room code: " + options.join;
    if (const auto error = session_.join(*code, id, kAnswerTimeout)) return error;
  }
  // The other player may take a while; Ctrl+C gives up.
  for (;;) {
    const auto error = session_.wait_for_peer(kWaitSlice);
    if (!error) return std::nullopt;
    if (*error != "the other player did not come") return error;
    if (interrupted()) return std::string("stopped waiting");
  }
}

bool NetPlay::finish() {
  if (record_path_.empty()) return true;
  std::ofstream out(record_path_, std::ios::binary);
  out << record_->text();
  if (out.flush()) return true;
  std::cerr << "flammikorn: cannot write " << record_path_ << "\n";
  return false;
}

void NetPlay::local_key(const console::KeyPress& press) {
  {
    std::lock_guard lock(keys_mutex_);
    keys_.push(press);
  }
  std::lock_guard lock(device_mutex_);
  if (device_ != nullptr) device_->wake();
}

void NetPlay::device_gone() {
  std::lock_guard lock(device_mutex_);
  device_ = nullptr;
}

bool NetPlay::try_to_resume(const std::string& message) {
  auto fresh = std::make_unique<platform::net::WsClient>(session_);
  const auto error = fresh->connect(relay_url_, std::chrono::seconds(2));
  client_ = std::move(fresh);
  if (!error) client_->send(message);
  return !error;
}

void NetPlay::only_f1() {
  std::lock_guard lock(keys_mutex_);
  for (std::size_t i = 0; i < keys_.count; ++i) {
    if (keys_.at(i).key == kF1Key) console::key_pressed(keys_.at(i));
  }
  keys_.clear();
}

bool NetPlay::empty_poll(console::Device& device, console::Nanos deadline) {
  {
    std::lock_guard lock(device_mutex_);
    device_ = &device;
  }
  // A lost connection is tried again with back-off, for as long as the game goes on.
  if (const auto message = session_.take_resume_message()) {
    resume_ = *message;
    next_try_ = std::chrono::steady_clock::now();
    pause_ = std::chrono::milliseconds(250);
  }
  if (resume_) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= next_try_) {
      if (try_to_resume(*resume_)) {
        resume_.reset();
      } else {
        next_try_ = now + pause_;
        pause_ = std::min<std::chrono::milliseconds>(pause_ * 2, std::chrono::seconds(8));
      }
    }
    if (resume_) {
      only_f1();
      const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(next_try_ - std::chrono::steady_clock::now());
      device.wait_until(device.now() + std::max<console::Nanos>(left.count(), console::kMillisecond));
      return true;
    }
  }
  const auto poll = session_.poll(device.now());
  if (poll.kind == platform::net::NetSession::Poll::Kind::delivered) return true;
  if (poll.kind == platform::net::NetSession::Poll::Kind::wait) {
    device.wait_until(std::min(poll.until, deadline));
    return true;
  }
  for (;;) {
    console::KeyPress press;
    {
      std::lock_guard lock(keys_mutex_);
      if (keys_.empty()) return false;
      press = keys_.front();
    }
    using Offer = platform::net::NetSession::Offer;
    Offer offer = session_.offer(press);
    if (offer == Offer::busy && press.key == kF1Key && (session_.has_stopped() || !session_.connected())) {
      // Whatever became of the network, F1 still ends this game.
      console::key_pressed(press);
      offer = Offer::sent;
    }
    if (offer == Offer::busy) return false;  // it waits for the key in flight
    {
      std::lock_guard lock(keys_mutex_);
      keys_.pop();
    }
    if (offer == Offer::out_of_turn) device.screen_changed();  // the hint shows
    if (offer == Offer::sent) return false;
  }
}

}  // namespace app
