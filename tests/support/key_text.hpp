#pragma once
// Key presses as the text read_key would give for them, for tables of cases.
#include <optional>
#include <string>

#include "console/input.hpp"

namespace testing_support {

// The key text with Num Lock on, or "none".
inline std::string text_of(const std::optional<console::KeyPress>& key) {
  if (!key) return "none";
  if (key->character != 0) return std::string(1, static_cast<char>(key->character));
  return std::string("\0", 1) + static_cast<char>(key->scan);
}

// An extended key's text: a zero, then its scan code.
inline std::string ext(int scan) {
  return std::string("\0", 1) + static_cast<char>(scan);
}

}  // namespace testing_support
