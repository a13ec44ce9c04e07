#pragma once
// Key scripts: the events a headless run plays, in the words of the replay
// tool's command line ("J", "+250", "Space", "shot:intro.png", ...).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/clock.hpp"
#include "console/input.hpp"

namespace platform {

struct ScriptEvent {
  enum class Kind { key, shot };
  Kind kind = Kind::key;
  console::KeyPress press{};
  std::optional<console::Nanos> delay;  // a key's time after the previous key; none: at the next empty poll
  std::string file;                     // a shot's PNG file
};

struct ParsedScript {
  std::vector<ScriptEvent> events;
  std::string error;         // the offending word, when parsing failed
  std::size_t error_at = 0;  // its place among the words (a delay with no key after it: the delay's)
  std::uint8_t keyboard_flags = 0;  // "flags:N" as the first word: the console starts with these
};

// "+MS" applies to the key after it; "flags:N" (0..255), only as the first
// word, gives the keyboard flags the console starts with (32 is Num Lock).
ParsedScript parse_script(std::span<const std::string_view> words);

// The words of a script file and the lines they stand on: any whitespace
// between words, '#' to the end of its line a comment.
struct ScriptFileWords {
  std::vector<std::string_view> words;
  std::vector<int> lines;
};
ScriptFileWords script_file_words(std::string_view text);

}  // namespace platform
