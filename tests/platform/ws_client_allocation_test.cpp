// A message given to the connection from the game's thread takes nothing
// from that thread's heap, and the messages still reach the relay in the
// order given, also when more wait than the connection has fixed room for.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/message.hpp"
#include "platform/net/relay_server.hpp"
#include "platform/net/ws_client.hpp"
#include "support/allocation_counter.hpp"

namespace {

using namespace platform::net;
using namespace testing_support;

constexpr auto kPatience = std::chrono::seconds(20);

class Collector final : public WsClient::Listener {
 public:
  void on_message(std::string_view text) noexcept override {
    std::lock_guard lock(mutex_);
    messages_.emplace_back(text);
    changed_.notify_all();
  }
  void on_lost(std::string_view) noexcept override {}

  // The first message from `from` on with `prefix`, waiting for it.
  std::optional<std::string> wait_for(std::string_view prefix, std::size_t& from) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    changed_.wait_for(lock, kPatience, [&] {
      for (; from < messages_.size(); ++from) {
        if (messages_[from].starts_with(prefix)) {
          found = messages_[from++];
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> messages_;
};

TEST(Allocations, NoneOnTheSendingThreadWhileTheConnectionTakesMessages) {
  RelayServerOptions options;
  options.limits.messages_per_second = 10'000;
  options.limits.message_burst = 10'000;
  RelayServer relay(options);
  std::thread serving([&] { relay.run(); });
  const std::string url = "ws://127.0.0.1:" + std::to_string(relay.port());
  {
    Collector host_news, join_news;
    WsClient host(host_news), join(join_news);
    ASSERT_FALSE(host.connect(url, std::chrono::seconds(10)));
    ASSERT_FALSE(join.connect(url, std::chrono::seconds(10)));
    std::size_t host_seen = 0, join_seen = 0;
    host.send("host 1111 0");
    const auto room = host_news.wait_for("room ", host_seen);
    ASSERT_TRUE(room);
    join.send("join " + room->substr(5, RoomCode::kLength) + " 1111");
    ASSERT_TRUE(join_news.wait_for("room ", join_seen));

    // As many as have fixed room are counted; the rest wait on the heap, in order all the same.
    constexpr int kKeys = 3 * WsClient::kRoomForMessages;
    std::vector<MessageText> keys(kKeys);
    for (int i = 0; i < kKeys; ++i) {
      format_message(KeyMessage{static_cast<std::uint64_t>(i) + 1, 0, static_cast<std::uint32_t>(i)}, keys[i]);
    }
    reset_allocations();
    for (int i = 0; i < kKeys; ++i) {
      count_allocations(i < static_cast<int>(WsClient::kRoomForMessages));
      host.send(keys[i].view());
    }
    count_allocations(false);
    EXPECT_EQ(allocations_counted(), 0);

    for (int i = 0; i < kKeys; ++i) {
      const auto stream = join_news.wait_for("seq ", join_seen);
      ASSERT_TRUE(stream) << "key " << i;
      EXPECT_EQ(*stream, "seq " + std::to_string(i + 1) + " 1 0 " + std::to_string(i));
    }
    host.close();
    host.send("hash 1 0");  // after close() it goes nowhere, and quietly (no SIGPIPE)
  }
  relay.stop();
  serving.join();
}

}  // namespace
