// The native connection to the relay when the machine has nothing left to
// give it: the player hears why, and the program goes on.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/ws_client.hpp"

namespace {

using platform::net::WsClient;

class Quiet final : public WsClient::Listener {
 public:
  void on_message(std::string_view) noexcept override {}
  void on_lost(std::string_view reason) noexcept override { lost = std::string(reason); }
  std::optional<std::string> lost;
};

// Every file descriptor taken until the test ends, under a low limit.
class NoDescriptorsLeft {
 public:
  NoDescriptorsLeft() {
    getrlimit(RLIMIT_NOFILE, &old_);
    rlimit low = old_;
    low.rlim_cur = std::min<rlim_t>(old_.rlim_cur, 64);
    setrlimit(RLIMIT_NOFILE, &low);
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(fd);
  }
  ~NoDescriptorsLeft() {
    for (int fd : taken_) close(fd);
    setrlimit(RLIMIT_NOFILE, &old_);
  }
  NoDescriptorsLeft(const NoDescriptorsLeft&) = delete;
  NoDescriptorsLeft& operator=(const NoDescriptorsLeft&) = delete;

 private:
  rlimit old_{};
  std::vector<int> taken_;
};

TEST(WsClient, WithNoDescriptorLeftAConnectionSaysWhyInsteadOfEndingTheProgram) {
#ifdef FLAMMIKORN_UBSAN_NEEDS_DESCRIPTORS
  GTEST_SKIP() << "UndefinedBehaviorSanitizer's own checks need descriptors";
#endif
  Quiet listener;
  std::optional<std::string> waited;
  {
    NoDescriptorsLeft full;
    WsClient waiting(listener);
    waited = waiting.connect("ws://127.0.0.1:9/", std::chrono::seconds(2));
    WsClient opening(listener);
    opening.open("ws://127.0.0.1:9/", std::chrono::seconds(2));
  }
  ASSERT_TRUE(waited.has_value());
  EXPECT_NE(waited->find("cannot open a connection"), std::string::npos) << *waited;
  ASSERT_TRUE(listener.lost.has_value());
  EXPECT_NE(listener.lost->find("cannot open a connection"), std::string::npos) << *listener.lost;
}

}  // namespace
