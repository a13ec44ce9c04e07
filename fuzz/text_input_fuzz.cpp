// The desktop's and the web page's typed text: UTF-8 in, the PC's key
// presses out. A character that becomes a key becomes the code page 437
// character that shows it.
#include <cstdlib>
#include <string_view>

#include "console/cp437.hpp"
#include "console/keys.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  console::for_each_code_point(text, [](char32_t character) {
    const auto key = console::typed_key(character);
    if (!key) return;
    if (key->character == 0) std::abort();  // typed text always has a character
    if (character < 32 || character == 127) std::abort();  // control characters are not text
    char utf8[4] = {};
    const std::size_t length = console::cp437_to_utf8(key->character, utf8);
    char32_t shown = 0;
    console::for_each_code_point(std::string_view(utf8, length), [&](char32_t c) { shown = c; });
    if (shown != character) std::abort();
  });
  return 0;
}
