/*
 * Turns script text into words and words into key presses and shots. parse_script makes one pass,
 * holding a delay until a key claims it, and stops at the first bad word; that word's index also
 * finds its line in script_file_words' parallel lists.
 */
#include "platform/headless/script.hpp"

#include <charconv>

#include "console/keys.hpp"

namespace platform {

ParsedScript parse_script(std::span<const std::string_view> words) {
  ParsedScript script;
  std::optional<console::Nanos> delay;
  std::size_t delay_at = 0;
  for (std::size_t at = 0; at < words.size(); ++at) {
    const std::string_view word = words[at];
    // Set ahead of every check, so a failing branch need only fill in `error`.
    script.error_at = at;
    if (at == 0 && word.starts_with("flags:")) {
      unsigned flags = 0;
      const auto [end, ec] = std::from_chars(word.data() + 6, word.data() + word.size(), flags);
      // Requiring the number to end with the word rejects "flags:32x".
      if (ec != std::errc() || end != word.data() + word.size() || word.size() == 6 || flags > 255) {
        script.error = std::string(word);
        return script;
      }
      script.keyboard_flags = static_cast<std::uint8_t>(flags);
    } else if (word.size() > 1 && word.front() == '+') {
      long long ms = 0;
      const auto [end, ec] = std::from_chars(word.data() + 1, word.data() + word.size(), ms);
      // A delay still waiting for its key makes a second one an error.
      if (ec != std::errc() || end != word.data() + word.size() || ms < 0 || ms > 1'000'000'000LL || delay) {
        script.error = std::string(word);
        return script;
      }
      delay = ms * console::kMillisecond;
      delay_at = at;
    } else if (word.starts_with("shot:") && word.size() > 5) {
      // A shot leaves a waiting delay alone: in "+250 shot:a.png J" the 250 ms go to J.
      script.events.push_back(ScriptEvent{ScriptEvent::Kind::shot, {}, std::nullopt, std::string(word.substr(5))});
    } else if (const auto press = console::key_from_name(word)) {
      script.events.push_back(ScriptEvent{ScriptEvent::Kind::key, *press, delay, {}});
      delay.reset();
    } else {
      script.error = std::string(word);
      return script;
    }
  }
  if (delay) {
    script.error = "a delay at the end, with no key after it";
    // Shots may have followed the delay, so the index goes back to it.
    script.error_at = delay_at;
  }
  return script;
}

ScriptFileWords script_file_words(std::string_view text) {
  ScriptFileWords out;
  int line = 1;
  std::size_t i = 0;
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') ++line;
    if (is_space(c)) {
      ++i;
    } else if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else {
      // A '#' ends a word even without a space: "J#x" yields J.
      const std::size_t start = i;
      while (i < text.size() && !is_space(text[i]) && text[i] != '#') ++i;
      // The words are views into `text`, which must outlive them.
      out.words.push_back(text.substr(start, i - start));
      out.lines.push_back(line);
    }
  }
  return out;
}

}  // namespace platform
