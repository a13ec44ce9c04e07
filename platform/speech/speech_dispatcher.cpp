/*
 * Loads the speech-dispatcher client at run time and speaks through it from a separate thread.
 * open() yields an object only once the library, its four functions and a connection are there.
 * say() puts sentences into a ring of 16, which hand_over() empties on the speaker thread;
 * `mutex_` guards the ring and `closing_`. The destructor lets the thread finish what is queued
 * before it closes the connection.
 */
#include "platform/speech/speech_dispatcher.hpp"

#include <dlfcn.h>

#include <algorithm>

namespace platform {

// The few calls of libspeechd's C interface this uses, by their documented signatures.
struct SpeechDispatcher::Library {
  using Open = void* (*)(const char* client, const char* connection, const char* user, int mode);
  using Say = int (*)(void* connection, int priority, const char* text);
  using SetLanguage = int (*)(void* connection, const char* language);
  using Close = void (*)(void* connection);
  static constexpr int kModeSingle = 0;
  static constexpr int kPriorityImportant = 1;
  static constexpr int kPriorityMessage = 2;

  void* handle = nullptr;
  Open open = nullptr;
  Say say = nullptr;
  SetLanguage set_language = nullptr;
  Close close = nullptr;

  // In a SpeechDispatcher this runs only after the connection is closed: the pointers above lead
  // into the mapped library.
  ~Library() {
    if (handle != nullptr) dlclose(handle);
  }
};

namespace {

template <typename Function>
bool find(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  return function != nullptr;
}

}  // namespace

std::unique_ptr<SpeechDispatcher> SpeechDispatcher::open(std::string& why_not) {
  auto library = std::make_unique<Library>();
  library->handle = dlopen("libspeechd.so.2", RTLD_NOW | RTLD_LOCAL);
  if (library->handle == nullptr) {
    why_not = "keine Sprachausgabe: libspeechd.so.2 fehlt (Paket speech-dispatcher)";
    return nullptr;
  }
  if (!find(library->handle, "spd_open", library->open) || !find(library->handle, "spd_say", library->say) ||
      !find(library->handle, "spd_set_language", library->set_language) ||
      !find(library->handle, "spd_close", library->close)) {
    why_not = "keine Sprachausgabe: libspeechd.so.2 ist unvollständig";
    return nullptr;
  }
  void* connection = library->open("flammikorn", "main", nullptr, Library::kModeSingle);
  if (connection == nullptr) {
    why_not = "keine Sprachausgabe: speech-dispatcher antwortet nicht";
    return nullptr;
  }
  library->set_language(connection, "de");
  return std::unique_ptr<SpeechDispatcher>(new SpeechDispatcher(std::move(library), connection));
}

// `speaker_` is declared last, so the mutex, the ring and `connection_` are ready before the
// thread uses them.
SpeechDispatcher::SpeechDispatcher(std::unique_ptr<Library> library, void* connection)
    : library_(std::move(library)), connection_(connection), speaker_([this] { hand_over(); }) {}

SpeechDispatcher::~SpeechDispatcher() {
  {
    // Set under the mutex, or the speaker could test the flag, miss the change and sleep through
    // the notification.
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  queued_.notify_one();
  speaker_.join();
  library_->close(connection_);
}

void SpeechDispatcher::say(std::string_view sentence, bool urgent) {
  {
    std::lock_guard lock(mutex_);
    // A full ring gives up its oldest sentence: with `head_` 3 and `count_` 16 the head moves to
    // 4, and the new one goes to (4 + 15) % 16 = 3.
    if (count_ == queue_.size()) {
      head_ = (head_ + 1) % queue_.size();
      --count_;
    }
    Queued& entry = queue_[(head_ + count_) % queue_.size()];
    const std::size_t n = std::min(sentence.size(), entry.text.size() - 1);
    std::copy_n(sentence.data(), n, entry.text.data());
    entry.text[n] = '\0';
    entry.urgent = urgent;
    ++count_;
  }
  queued_.notify_one();
}

void SpeechDispatcher::hand_over() {
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return closing_ || count_ > 0; });
    if (count_ == 0) return;  // closing, all said
    // A copy, because say() may overwrite this slot once the mutex is released.
    const Queued entry = queue_[head_];
    head_ = (head_ + 1) % queue_.size();
    --count_;
    // The library call may take its time; say() must not wait for the mutex meanwhile.
    lock.unlock();
    library_->say(connection_, entry.urgent ? Library::kPriorityImportant : Library::kPriorityMessage, entry.text.data());
    lock.lock();
  }
}

}  // namespace platform
