#include "platform/headless/script.hpp"

#include <charconv>

#include "console/keys.hpp"

namespace platform {

ParsedScript parse_script(std::span<const std::string_view> words) {
  ParsedScript script;
  std::optional<console::Nanos> delay;
  for (const std::string_view word : words) {
    if (word.size() > 1 && word.front() == '+') {
      long long ms = 0;
      const auto [end, ec] = std::from_chars(word.data() + 1, word.data() + word.size(), ms);
      if (ec != std::errc() || end != word.data() + word.size() || ms < 0 || ms > 1'000'000'000LL || delay) {
        script.error = std::string(word);
        return script;
      }
      delay = ms * console::kMillisecond;
    } else if (word.starts_with("shot:") && word.size() > 5) {
      script.events.push_back(ScriptEvent{ScriptEvent::Kind::shot, {}, std::nullopt, std::string(word.substr(5))});
    } else if (const auto press = console::key_from_name(word)) {
      script.events.push_back(ScriptEvent{ScriptEvent::Kind::key, *press, delay, {}});
      delay.reset();
    } else {
      script.error = std::string(word);
      return script;
    }
  }
  if (delay) script.error = "a delay at the end, with no key after it";
  return script;
}

}  // namespace platform
