/*
 * Builds KeyPress values from characters, letters, function keys and keypad digits by table and
 * arithmetic, and translates them to and from script names. key_from_name parses a name and hands
 * it to one of the builders. key_name goes the other way by search: it builds candidate presses
 * with the same functions and returns the first that equals the given one, so the order of its
 * loops decides which name wins. Whatever a builder cannot express comes back as nullopt.
 */
#include "console/keys.hpp"

#include <array>
#include <cctype>
#include <string>

#include "console/cp437.hpp"

namespace console {
namespace {

// Make codes of the US layout's main keys, indexed by the character typed.
struct CharacterMake {
  char ch;
  std::uint8_t make;
};
// Both characters of a key carry the same make code, as '1' and '!' do with 2; the character alone
// tells them apart.
constexpr std::array<CharacterMake, 47> kPunctuation = {{
    {'1', 2},   {'2', 3},  {'3', 4},  {'4', 5},   {'5', 6},   {'6', 7},   {'7', 8},    {'8', 9},  {'9', 10}, {'0', 11},
    {'!', 2},   {'@', 3},  {'#', 4},  {'$', 5},   {'%', 6},   {'^', 7},   {'&', 8},    {'*', 9},  {'(', 10}, {')', 11},
    {'-', 12},  {'_', 12}, {'=', 13}, {'+', 13},  {'[', 26},  {'{', 26},  {']', 27},   {'}', 27}, {';', 39}, {':', 39},
    {'\'', 40}, {'"', 40}, {'`', 41}, {'~', 41},  {'\\', 43}, {'|', 43},  {',', 51},   {'<', 51}, {'.', 52}, {'>', 52},
    {'/', 53},  {'?', 53}, {' ', 57}, {'\t', 15}, {'\r', 28}, {'\b', 14}, {'\x1b', 1},
}};

// Indexed by letter - 'a', in alphabetical and not keyboard order: 'a' is 30, 'j' at index 9 is
// 36.
constexpr std::array<std::uint8_t, 26> kLetterMake = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                                      49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// Keypad 0..9 share their make codes with the cursor keys printed on them.
constexpr std::array<std::uint8_t, 10> kKeypadMake = {82, 79, 80, 81, 75, 76, 77, 71, 72, 73};

struct NamedKey {
  std::string_view name;
  KeyPress press;
};
// Enter and KPEnter hold equal presses, so key_name finds Enter first for both. Plus has a name
// because a bare "+" is not accepted as one.
constexpr std::array<NamedKey, 17> kNamed = {{
    {"Space", keys::kSpace},
    {"Enter", keys::kEnter},
    {"Esc", keys::kEscape},
    {"Tab", keys::kTab},
    {"Backspace", keys::kBackspace},
    {"Plus", {'+', 13, 13, false}},
    {"Up", keys::kUp},
    {"Down", keys::kDown},
    {"Left", keys::kLeft},
    {"Right", keys::kRight},
    {"Home", keys::kHome},
    {"End", keys::kEnd},
    {"PgUp", keys::kPageUp},
    {"PgDn", keys::kPageDown},
    {"Ins", keys::kInsert},
    {"Del", keys::kDelete},
    {"KPEnter", keys::kKeypadEnter},
}};

// Takes one or two digits, so overflow is impossible; "07" reads as 7.
std::optional<int> small_number(std::string_view text) {
  if (text.empty() || text.size() > 2) return std::nullopt;
  int n = 0;
  for (const char ch : text) {
    if (std::isdigit(static_cast<unsigned char>(ch)) == 0) return std::nullopt;
    n = n * 10 + (ch - '0');
  }
  return n;
}

}  // namespace

std::optional<KeyPress> character_key(char ch) {
  if (ch >= 'a' && ch <= 'z') return letter_key(ch, Modifier::none);
  if (ch >= 'A' && ch <= 'Z') return letter_key(ch, Modifier::shift);
  for (const CharacterMake& entry : kPunctuation) {
    if (entry.ch == ch) return KeyPress{static_cast<std::uint8_t>(ch), entry.make, entry.make, false};
  }
  return std::nullopt;
}

std::optional<KeyPress> typed_key(char32_t character) {
  if (character >= 32 && character < 127) return character_key(static_cast<char>(character));
  // Make code 0 is in no trap's table, and such a press has no key name either.
  if (const auto code = cp437_from_unicode(character)) return KeyPress{*code, 0, 0, false};
  return std::nullopt;
}

std::optional<KeyPress> letter_key(char letter, Modifier modifier) {
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  // Tested after the lowering, so one range check turns away whatever is not a letter, for either
  // case.
  if (lower < 'a' || lower > 'z') return std::nullopt;
  const std::uint8_t make = kLetterMake[static_cast<std::size_t>(lower - 'a')];
  switch (modifier) {
    case Modifier::none:
      return KeyPress{static_cast<std::uint8_t>(lower), make, make, false};
    case Modifier::shift:
      return KeyPress{static_cast<std::uint8_t>(lower - 'a' + 'A'), make, make, false};
    case Modifier::ctrl:
      // Ctrl+M gives 'm' - 'a' + 1 = 13, the character of Enter, but with make code 50 instead of
      // 28.
      return KeyPress{static_cast<std::uint8_t>(lower - 'a' + 1), make, make, false};
    case Modifier::alt:
      return KeyPress{0, make, make, false};
  }
  return std::nullopt;
}

std::optional<KeyPress> function_key(int number, Modifier modifier) {
  if (number < 1 || number > 12) return std::nullopt;
  // The modifier's place in the enum serves as an index and a factor, so reordering Modifier would
  // change the codes.
  const int shift = static_cast<int>(modifier);  // none, shift, ctrl, alt
  if (number <= 10) {
    static constexpr std::array<int, 4> kBase = {59, 84, 94, 104};
    const auto make = static_cast<std::uint8_t>(58 + number);
    // Ctrl+F3 has scan code 94 + 3 - 1 = 96 and make code 58 + 3 = 61.
    return KeyPress{0, static_cast<std::uint8_t>(kBase[static_cast<std::size_t>(shift)] + number - 1), make, false};
  }
  const auto make = static_cast<std::uint8_t>(number == 11 ? 87 : 88);
  // F11 and F12 take neighbouring codes, two per modifier: Alt+F12 is 133 + 2 * 3 + 1 = 140.
  return KeyPress{0, static_cast<std::uint8_t>(133 + 2 * shift + (number - 11)), make, false};
}

std::optional<KeyPress> keypad_digit(int digit) {
  if (digit < 0 || digit > 9) return std::nullopt;
  const std::uint8_t make = kKeypadMake[static_cast<std::size_t>(digit)];
  // Carries both meanings, the digit and the cursor code; key_pressed drops the digit when Num
  // Lock is off.
  return KeyPress{static_cast<std::uint8_t>('0' + digit), make, make, true};
}

std::optional<KeyPress> key_from_name(std::string_view name) {
  if (name.size() == 1) {
    const char ch = name.front();
    // The space and '+' go by the names Space and Plus instead.
    if (ch == '+' || ch < 33 || ch > 126) return std::nullopt;
    return character_key(ch);
  }
  // Has to come before the KP test, which would refuse "KPEnter" because no number follows.
  for (const NamedKey& entry : kNamed) {
    if (entry.name == name) return entry.press;
  }
  if (name.starts_with("KP")) {
    // The length check limits the number to one digit, so "KP10" and "KP07" are refused.
    if (const auto n = small_number(name.substr(2)); n && name.size() == 3) return keypad_digit(*n);
    return std::nullopt;
  }
  if (name.starts_with("F")) {
    if (const auto n = small_number(name.substr(1))) return function_key(*n, Modifier::none);
    return std::nullopt;
  }
  struct Prefix {
    std::string_view text;
    Modifier modifier;
  };
  for (const Prefix prefix :
       {Prefix{"Shift+", Modifier::shift}, Prefix{"Ctrl+", Modifier::ctrl}, Prefix{"Alt+", Modifier::alt}}) {
    if (!name.starts_with(prefix.text)) continue;
    const std::string_view rest = name.substr(prefix.text.size());
    // A single character is a letter even if it is F: "Alt+F" is the letter, "Alt+F1" the function
    // key. Only one modifier is understood, so "Ctrl+Alt+D" leaves "Alt+D" here and yields none.
    if (rest.size() == 1) return letter_key(rest.front(), prefix.modifier);
    if (rest.starts_with("F")) {
      if (const auto n = small_number(rest.substr(1))) return function_key(*n, prefix.modifier);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::vector<std::string> named_keys() {
  std::vector<std::string> names;
  for (const NamedKey& entry : kNamed) names.emplace_back(entry.name);
  for (int n = 1; n <= 12; ++n) names.push_back("F" + std::to_string(n));
  for (int digit = 0; digit <= 9; ++digit) names.push_back("KP" + std::to_string(digit));
  return names;
}

std::optional<std::string> key_name(const KeyPress& press) {
  // All four fields must agree: the character alone would confuse Ctrl+M with Enter, or keypad 7
  // with the 7 above the letters.
  const auto same = [&](const std::optional<KeyPress>& other) {
    return other && other->character == press.character && other->scan == press.scan && other->key == press.key &&
           other->keypad == press.keypad;
  };
  // Characters go first, so a capital is named "A" and not "Shift+a". The loop ends even where
  // char is signed, as 127 still fits.
  for (char ch = 33; ch <= 126; ++ch) {
    if (ch != '+' && same(character_key(ch))) return std::string(1, ch);
  }
  for (const NamedKey& entry : kNamed) {
    if (same(entry.press)) return std::string(entry.name);
  }
  for (int digit = 0; digit <= 9; ++digit) {
    if (same(keypad_digit(digit))) return "KP" + std::to_string(digit);
  }
  struct Prefix {
    const char* text;
    Modifier modifier;
  };
  for (const Prefix prefix : {Prefix{"", Modifier::none}, Prefix{"Shift+", Modifier::shift},
                              Prefix{"Ctrl+", Modifier::ctrl}, Prefix{"Alt+", Modifier::alt}}) {
    for (int n = 1; n <= 12; ++n) {
      if (same(function_key(n, prefix.modifier))) return prefix.text + std::string("F") + std::to_string(n);
    }
    // Letters without a modifier were already tried among the characters.
    if (prefix.modifier == Modifier::none) continue;
    for (char letter = 'a'; letter <= 'z'; ++letter) {
      // The letter comes out small, as in "Alt+d"; key_from_name reads it back all the same, since
      // letter_key ignores case.
      if (same(letter_key(letter, prefix.modifier))) return prefix.text + std::string(1, letter);
    }
  }
  return std::nullopt;
}

}  // namespace console
