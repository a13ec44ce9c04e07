/*
 * Draws the intro, whose answer settles the opponent for the whole run, and then the fixed parts
 * of the game screen. Much of the text runs line by line from the current row, so row counts
 * matter. setup_screen also has the stick picture made, so it must run before the board is filled.
 */
#include "game/screens.hpp"

#include <array>
#include <string_view>

#include "console/cp437.hpp"
#include "console/input.hpp"
#include "console/screen.hpp"
#include "game/board.hpp"
#include "game/flow.hpp"
#include "game/prompt.hpp"
#include "game/prompts.hpp"

namespace game {
namespace {

using namespace console::literals;

constexpr std::string_view kIndent = "           ";  // rules and notice start in column 12

constexpr std::array<std::string_view, 2> kNotice = {"", ""};

// Converted to code page 437 so that a letter such as ö takes one byte and one column. The first
// line has 55 characters and so spans columns 12 to 66.
constexpr std::array<std::string_view, 13> kRules = {
    "Es können 2 Personen gegeneinander oder eine Person ge-"_cp437,
    "gen den Computer spielen. Beim normalen (1.) Spiel wer-"_cp437,
    "den  23  Hölzer auf  dem Bildschirm  ausgegeben.  Jeder"_cp437,
    "Spieler kann  nun abwechselnd  mindestens  1, höchstens"_cp437,
    "3 Hölzer entfernen. Wer das letzte nehmen muß, verliert"_cp437,
    "das Spiel.  Beim Start erfolgt die Abfrage nach eigenem"_cp437,
    "oder normalen Spiel. Ein Normalspiel kann mit der Space"_cp437,
    "Taste ausgesucht und mit ENTER gespielt werden. (3aus23"_cp437,
    "bis 8aus58). Bei eigenem Spiel kann die Anzahl (23..60)"_cp437,
    "und die  Zahl der  Wegzunehmenden (3..8) selbst gewählt"_cp437,
    "werden."_cp437,
    "Bei Eingabe  der Hölzer  kann der  Ziffernblock benutzt"_cp437,
    "werden."_cp437,
};

// Row 21 of the intro, from column 27.
constexpr std::string_view kCreditIndent = "                          ";  // 26 blanks
constexpr std::string_view kCredit = "Flammikorn  -  neu gebaut 2026"_cp437;

// Five rows from column 16, 22, 22, 49, 47 and 47 columns wide: eight
// matches standing over the name in double-line letters, and one lying off the N.
constexpr std::array<std::string_view, 5> kLogo = {
    "■  ■  ■  ■  ■  ■  ■  ■"_cp437,
    "║  ║  ║  ║  ║  ║  ║  ║"_cp437,
    "╔══  ╦    ╔═╗  ╔╦╗  ╔╦╗  ╦  ╦╔═  ╔═╗  ╔═╗  ╔╗ ╦═■"_cp437,
    "╠═   ║    ╠═╣  ║║║  ║║║  ║  ╠╣   ║ ║  ╠╦╝  ║╚╗║"_cp437,
    "╩    ╚══  ╩ ╩  ╩╩╩  ╩╩╩  ╩  ╩╚═  ╚═╝  ╩╚═  ╩ ╚╝"_cp437,
};

constexpr std::string_view kLogoIndent = "               ";  // 15 blanks

void print_line(std::string_view indent, std::string_view text) {
  console::print_text(indent);
  console::print_text(text);
  console::new_line();
}

}  // namespace

void show_intro() {
  console::clear_screen();
  console::set_text_colour(2);
  console::move_cursor(1, 30);
  console::print_text("F L A M M I K O R N");
  // Three breaks lead from row 1 to row 4. Two notice lines, a gap, 13 rules in rows 7 to 19 and
  // another gap put the credit on row 21; each added line pushes it closer to the question on row
  // 25.
  console::new_line();
  console::new_line();
  console::new_line();
  console::set_text_colour(3);
  for (const std::string_view line : kNotice) print_line(kIndent, line);
  console::new_line();
  console::set_text_colour(6);
  for (const std::string_view line : kRules) print_line(kIndent, line);
  console::new_line();
  print_line(kCreditIndent, kCredit);
  console::set_text_colour(3);
  console::move_cursor(25, 26);
  console::print_text("Spiel gegen Computer  (J/N)");
  name_prompt(Prompt::intro);
  read_letter("JN");
  leave_prompt();
  // Only J changes the field; N relies on its initial 0, which holds because the intro runs once.
  if (state.key_text == "J") state.vs_computer = -1;
  console::clear_screen();
}

void setup_screen() {
  console::set_screen_mode(console::kTextMode);
  console::set_screen_mode(console::kGraphicsMode);
  console::set_text_colour(3);
  for (const std::string_view line : kLogo) print_line(kLogoIndent, line);
  console::new_line();

  console::set_text_colour(2);
  console::move_cursor(7, 1);
  console::print_text("╔══════════════════════════════════════════════════════════════════════════════╗"_cp437);
  for (int row = 8; row <= 19; ++row) {
    console::move_cursor(row, 1);
    // Character 186 is the double vertical line of code page 437, joining the corners in rows 7
    // and 20.
    console::print_text(console::char_text(186));
    console::move_cursor(row, 80);
    console::print_text(console::char_text(186));
  }
  console::move_cursor(20, 1);
  console::print_text("╚══════════════════════════════════════════════════════════════════════════════╝"_cp437);

  // Draws at x 50 to 61 from the top edge, where just the logo's blank indent stands. The key hint
  // on row 6 is printed later, so that its letters cannot get into the picture.
  build_stick_sprite();

  console::set_text_colour(14);
  console::move_cursor(22, 60);
  console::print_text("Spieler1:");
  console::move_cursor(24, 60);
  console::print_text(state.vs_computer != 0 ? "Computer:" : "Spieler2:");
  console::set_text_colour(4);
  // The same cells and field width as in show_round_result, which overwrites these zeros.
  console::move_cursor(22, 70);
  console::print_formatted("####", 0);
  console::move_cursor(24, 70);
  console::print_formatted("####", 0);
  console::set_text_colour(2);
  console::move_cursor(6, 2);
  console::print_text("<F1> - Quit");
  // setup_menu prints its first question without choosing a colour, so it takes this one.
  console::set_text_colour(3);
}

}  // namespace game
