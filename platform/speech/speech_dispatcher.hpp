#pragma once
// Speech through speech-dispatcher, whose client library is loaded at run
// time: a machine without it plays on without speech. The game's thread only
// queues a sentence; a thread of its own hands it to the server.
#include <array>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/speech/speech_sink.hpp"

namespace platform {

class SpeechDispatcher final : public SpeechSink {
 public:
  struct Library;
  // Null with the reason, in German, when the library or its server is missing.
  static std::unique_ptr<SpeechDispatcher> open(std::string& why_not);
  ~SpeechDispatcher() override;
  SpeechDispatcher(const SpeechDispatcher&) = delete;
  SpeechDispatcher& operator=(const SpeechDispatcher&) = delete;

  void say(std::string_view sentence, bool urgent) override;

 private:
  struct Queued {
    std::array<char, 200> text{};  // NUL-terminated
    bool urgent = false;
  };
  SpeechDispatcher(std::unique_ptr<Library> library, void* connection);
  void hand_over();

  std::unique_ptr<Library> library_;
  void* connection_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::array<Queued, 16> queue_{};  // the oldest goes when a full queue gets another
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  bool closing_ = false;
  std::thread speaker_;
};

}  // namespace platform
