// The terminal device's input decoding: what ncurses reads (characters and
// KEY_* codes) in, the PC's key presses out, read in two pieces (an answer
// cut in two by a slow link). Every byte is used up, and every key that
// comes out is one a PC keyboard can send. The same bytes as the
// terminal's answers to the start-up questions.
#include <curses.h>

#include <cstdlib>
#include <optional>
#include <utility>

#include "console/cp437.hpp"
#include "fuzz/fuzz_bytes.hpp"
#include "platform/terminal/terminal_keys.hpp"
#include "platform/terminal/terminal_replies.hpp"

namespace {

// 0xF8..0xFF and one more byte: a KEY_* code; anything else starts a UTF-8 character.
class FuzzedCurses final : public platform::CursesInputSource {
 public:
  FuzzedCurses(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::optional<platform::CursesInput> next() override {
    if (pushed_back_) return std::exchange(pushed_back_, std::nullopt);
    if (position_ >= size_) return std::nullopt;
    const std::uint8_t lead = data_[position_++];
    if (lead >= 0xF8) {
      const unsigned int low = position_ < size_ ? data_[position_++] : 0;
      return platform::CursesInput{true, static_cast<unsigned int>(KEY_MIN) + (lead - 0xF8U) * 256U + low};
    }
    std::size_t end = position_;
    while (end < size_ && end - position_ < 3 && (data_[end] & 0xC0) == 0x80) ++end;
    char32_t character = 0;
    console::for_each_code_point(std::string_view(reinterpret_cast<const char*>(data_ + position_ - 1),
                                                  end - position_ + 1),
                                 [&](char32_t c) { character = c; });
    position_ = end;
    return platform::CursesInput{false, static_cast<unsigned int>(character)};
  }

  void unget(platform::CursesInput input) override {
    if (pushed_back_) std::abort();  // the decoder gives back one input at most
    pushed_back_ = input;
  }

  bool used_up() const { return position_ >= size_ && !pushed_back_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
  std::optional<platform::CursesInput> pushed_back_;
};

class CheckedKeys final : public platform::TerminalInputSink {
 public:
  void key(const console::KeyPress& press) override {
    if (press.character == 0 && press.scan == 0) std::abort();  // a key with nothing in it
  }
  void resized() override {}
  void sequence(std::string_view bytes) override {
    if (bytes.size() < 3 || bytes[0] != '\x1b') std::abort();  // no escape sequence
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t cut = size > 0 ? data[0] % (size + 1) : 0;
  CheckedKeys sink;
  platform::TerminalInputState state;
  for (const auto& [start, length] : {std::pair{data, cut}, std::pair{data + cut, size - cut}}) {
    FuzzedCurses source(start, length);
    platform::decode_terminal_input(source, sink, state);
    if (!source.used_up()) std::abort();  // input left unread would stay in the terminal
  }
  const platform::TerminalReplies replies =
      platform::read_replies(std::string_view(reinterpret_cast<const char*>(data), size));
  if (replies.typed.size() > size || replies.colours < 0 || replies.colour_registers < 0) std::abort();
  return 0;
}
