#pragma once
// What every prompt of the game does: poll keys until one is accepted, with
// the trap checked in every pass, and wipe its texts with blanks.
#include <string_view>

#include "console/input.hpp"
#include "console/screen.hpp"
#include "console/text.hpp"
#include "game/flow.hpp"
#include "game/prompt.hpp"

namespace game {

enum class Case { as_typed, upper };

// Reads keys into key_text, without waiting, until `accepts` takes one.
template <typename Test>
void read_key_until(Test accepts, Case letter_case = Case::as_typed) {
  for (;;) {
    state.key_text = letter_case == Case::upper ? console::to_upper(console::read_key()) : console::read_key();
    console::check_key_trap();
    if (accepts(state.key_text)) return;
    if (!state.key_text.empty()) refuse_key();
  }
}

// Reads upper-cased keys until one of the single letters in `accepted` comes.
inline void read_letter(std::string_view accepted) {
  read_key_until(
      [accepted](const console::Text& key) {
        return key.size() == 1 && accepted.find(key.front()) != std::string_view::npos;
      },
      Case::upper);
}

// Prints `count` blanks from (row, column), which paints those cells black.
inline void print_blanks(int row, int column, int count) {
  constexpr std::string_view kBlanks = "                                                  ";
  console::move_cursor(row, column);
  console::print_text(kBlanks.substr(0, static_cast<std::size_t>(count)));
}

}  // namespace game
