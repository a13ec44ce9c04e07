// The replay tool's events: command-line words in (split at NUL bytes), a
// script or the offending word out, never both and never neither.
#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/headless/script.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> words;
  for (std::size_t start = 0; start <= all.size();) {
    const std::size_t end = std::min(all.find('\0', start), all.size());
    words.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  // The same bytes as a script file: words without whitespace or '#', on lines in order.
  const platform::ScriptFileWords file = platform::script_file_words(all);
  if (file.words.size() != file.lines.size()) std::abort();
  for (std::size_t i = 0; i < file.words.size(); ++i) {
    const std::string_view word = file.words[i];
    if (word.empty() || word.find_first_of(" \t\r\n\f\v#") != std::string_view::npos) std::abort();
    if (file.lines[i] < 1 || (i > 0 && file.lines[i] < file.lines[i - 1])) std::abort();
  }
  platform::parse_script(file.words);

  const platform::ParsedScript script = platform::parse_script(words);
  if (!script.error.empty()) {
    // The error names the offending word, or says what is missing at the end.
    const bool named = std::find(words.begin(), words.end(), script.error) != words.end();
    if (!named && script.error != "a delay at the end, with no key after it") std::abort();
    return 0;
  }
  if (script.events.size() > words.size()) std::abort();
  for (const auto& event : script.events) {
    if (event.delay && *event.delay < 0) std::abort();
    if (event.kind == platform::ScriptEvent::Kind::shot && event.file.empty()) std::abort();
  }
  return 0;
}
