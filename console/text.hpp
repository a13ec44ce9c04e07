#pragma once
// The text operations the game applies to key texts. Texts are byte strings
// in code page 437; the game's are at most a few bytes long, so they live in
// the string's own storage and never touch the heap.
#include <compare>
#include <string>
#include <string_view>

namespace console {

using Text = std::string;

Text char_text(int code);
Text to_upper(std::string_view text);
float number_value(std::string_view text);
int char_code(std::string_view text);
Text text_from(std::string_view text, int position);
std::strong_ordering compare_text(std::string_view a, std::string_view b);
Text join_text(std::string_view a, std::string_view b);

}  // namespace console
