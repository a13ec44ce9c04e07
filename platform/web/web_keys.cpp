/*
 * Turns one browser key event into at most one PC key press by asking a chain of lookups in a
 * fixed order: the keypad by `code`, then function keys, named keys, Ctrl or Alt letters and last
 * a single typed character. The first lookup that matches decides, so moving one changes what a
 * key means. Nothing is kept between calls, and an empty result means that the event gives no
 * press.
 */
#include "platform/web/web_keys.hpp"

#include <array>
#include <utility>

#include "console/cp437.hpp"
#include "console/keys.hpp"

namespace platform {
namespace {

using console::KeyPress;
using console::Modifier;

std::optional<KeyPress> keypad_key(std::string_view code) {
  if (!code.starts_with("Numpad")) return std::nullopt;
  const std::string_view name = code.substr(6);
  // Exactly one character may follow the prefix: "Numpad7" leaves "7" and becomes keypad digit 7.
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return console::keypad_digit(name[0] - '0');
  static constexpr std::array<std::pair<std::string_view, KeyPress>, 6> kOthers = {{
      {"Decimal", {'.', 83, 83, true}},
      {"Enter", console::keys::kKeypadEnter},
      {"Add", {'+', 78, 78, false}},
      {"Subtract", {'-', 74, 74, false}},
      {"Multiply", {'*', 55, 55, false}},
      {"Divide", {'/', 53, 53, false}},
  }};
  for (const auto& [n, press] : kOthers) {
    if (n == name) return press;
  }
  // Other keypad codes, such as "NumpadEqual", are left to the lookups by `key`, where "=" is
  // typed as a plain character.
  return std::nullopt;
}

std::optional<KeyPress> named_key(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, KeyPress>, 16> kNamed = {{
      {"Enter", console::keys::kEnter},     {"Escape", console::keys::kEscape},
      {"Backspace", console::keys::kBackspace}, {"Tab", console::keys::kTab},
      {" ", console::keys::kSpace},         {"ArrowUp", console::keys::kUp},
      {"ArrowDown", console::keys::kDown},  {"ArrowLeft", console::keys::kLeft},
      {"ArrowRight", console::keys::kRight}, {"Home", console::keys::kHome},
      {"End", console::keys::kEnd},         {"PageUp", console::keys::kPageUp},
      {"PageDown", console::keys::kPageDown}, {"Insert", console::keys::kInsert},
      {"Delete", console::keys::kDelete},   {"Esc", console::keys::kEscape},
  }};
  for (const auto& [name, press] : kNamed) {
    if (name == key) return press;
  }
  return std::nullopt;
}

// Accepts "F1" to "F12". The letter "F" alone is too short and stays a typed character, while
// "F13" is read as 13 and turned down. At most two digits get through, so `n` cannot overflow.
std::optional<int> function_number(std::string_view key) {
  if (key.size() < 2 || key.size() > 3 || key[0] != 'F') return std::nullopt;
  int n = 0;
  for (const char ch : key.substr(1)) {
    if (ch < '0' || ch > '9') return std::nullopt;
    n = n * 10 + (ch - '0');
  }
  if (n < 1 || n > 12) return std::nullopt;
  return n;
}

// The letter a Ctrl or Alt combination names: the layout's own where it is one,
// else the key's place on a US keyboard.
std::optional<char> combination_letter(std::string_view key, std::string_view code) {
  if (key.size() == 1) {
    const char ch = key[0];
    if (ch >= 'a' && ch <= 'z') return ch;
    if (ch >= 'A' && ch <= 'Z') return static_cast<char>(ch - 'A' + 'a');
  }
  // A letter outside ASCII takes more than one byte in UTF-8 and fails the test above, so on a
  // Cyrillic layout the code "KeyC" still gives 'c'.
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') {
    return static_cast<char>(code[3] - 'A' + 'a');
  }
  return std::nullopt;
}

// Counts code points, not bytes: "ä" is two bytes but one character, while "Dead" counts four and
// an empty key none, so both give nothing.
std::optional<char32_t> single_character(std::string_view key) {
  std::optional<char32_t> only;
  int count = 0;
  console::for_each_code_point(key, [&](char32_t cp) {
    only = cp;
    ++count;
  });
  if (count != 1) return std::nullopt;
  return only;
}

}  // namespace

std::optional<KeyPress> pc_key_from_web(std::string_view key, std::string_view code, unsigned modifiers) {
  using namespace web_modifier;
  if (const auto pad = keypad_key(code)) return pad;
  // AltGr reaches some browsers as Ctrl and Alt together; it types characters.
  const bool alt_graph = (modifiers & kAltGraph) != 0 || (modifiers & (kCtrl | kAlt)) == (kCtrl | kAlt);
  // The order is the priority: Alt with Shift is Alt, and Ctrl with Alt (2 + 4 = 6) has already
  // become none.
  const Modifier modifier = alt_graph                   ? Modifier::none
                            : (modifiers & kAlt) != 0   ? Modifier::alt
                            : (modifiers & kCtrl) != 0  ? Modifier::ctrl
                            : (modifiers & kShift) != 0 ? Modifier::shift
                                                        : Modifier::none;
  if (const auto n = function_number(key)) return console::function_key(*n, modifier);
  if (const auto named = named_key(key)) return named;
  if (modifier == Modifier::ctrl || modifier == Modifier::alt) {
    if (const auto letter = combination_letter(key, code)) return console::letter_key(*letter, modifier);
    // Stops here rather than falling through, or Ctrl+1 would type a plain "1".
    return std::nullopt;
  }
  if ((modifiers & kMeta) != 0) return std::nullopt;  // the desktop's own shortcuts
  if (const auto character = single_character(key)) return console::typed_key(*character);
  return std::nullopt;  // "Dead", "Shift", "CapsLock", ...: no PC key press of their own
}

}  // namespace platform
