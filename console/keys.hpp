#pragma once
// The PC's keys as character codes, scan codes and make codes, so that every
// device and the replay tool describe a key press the same way.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/input.hpp"

namespace console {

enum class Modifier { none, shift, ctrl, alt };

// A printable ASCII character (32..126) as the key that types it.
std::optional<KeyPress> character_key(char ch);
// A character typed on any layout (text input): printable ASCII and space as its key,
// others as their code page 437 code without a key; none outside code page 437.
std::optional<KeyPress> typed_key(char32_t character);
// A letter a..z with a modifier (Shift: capital, Ctrl: 1..26, Alt: 0 and its scan code).
std::optional<KeyPress> letter_key(char letter, Modifier modifier);
// F1..F12 with a modifier; the make code stays that of the plain key.
std::optional<KeyPress> function_key(int number, Modifier modifier);
// Keypad 0..9: a digit with Num Lock on, the cursor key's code without.
std::optional<KeyPress> keypad_digit(int digit);

// The key names of the replay scripts: "J", "Space", "Enter", "F1", "Up",
// "KP7", "Alt+D", "Ctrl+M", "Shift+F1", ...
std::optional<KeyPress> key_from_name(std::string_view name);

// The names key_from_name takes for the keys that are not characters, without
// modifiers: "Space", "Enter", ..., "F1" to "F12", "KP0" to "KP9".
std::vector<std::string> named_keys();

// The name key_from_name takes for `press`, or none for a key that has none
// (a code page 437 letter such as ä, or a combination the PC has no name for).
std::optional<std::string> key_name(const KeyPress& press);

namespace keys {
inline constexpr KeyPress kEnter{13, 28, 28, false};
inline constexpr KeyPress kKeypadEnter{13, 28, 28, false};
inline constexpr KeyPress kEscape{27, 1, 1, false};
inline constexpr KeyPress kTab{9, 15, 15, false};
inline constexpr KeyPress kBackspace{8, 14, 14, false};
inline constexpr KeyPress kSpace{32, 57, 57, false};
inline constexpr KeyPress kHome{0, 71, 71, false};
inline constexpr KeyPress kUp{0, 72, 72, false};
inline constexpr KeyPress kPageUp{0, 73, 73, false};
inline constexpr KeyPress kLeft{0, 75, 75, false};
inline constexpr KeyPress kRight{0, 77, 77, false};
inline constexpr KeyPress kEnd{0, 79, 79, false};
inline constexpr KeyPress kDown{0, 80, 80, false};
inline constexpr KeyPress kPageDown{0, 81, 81, false};
inline constexpr KeyPress kInsert{0, 82, 82, false};
inline constexpr KeyPress kDelete{0, 83, 83, false};
}  // namespace keys

}  // namespace console
