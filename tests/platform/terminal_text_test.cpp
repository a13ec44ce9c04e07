// How the terminal device shows the console's characters and colours where
// the terminal or its locale offers less than the console has.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "console/palette.hpp"
#include "platform/terminal/terminal_colours.hpp"
#include "platform/terminal/terminal_glyphs.hpp"
#include "platform/terminal/terminal_type.hpp"

namespace {

using platform::ColourDepth;
using platform::NarrowRow;
using platform::TerminalCell;

// Text fills the row from its left end; cells after it keep their defaults, and text wider than
// the row is cut off.
std::array<TerminalCell, console::kColumns> row_of(std::u32string_view text) {
  std::array<TerminalCell, console::kColumns> cells{};
  for (std::size_t i = 0; i < text.size() && i < cells.size(); ++i) cells[i].glyph = text[i];
  return cells;
}

// The row as text, line drawing shown as its alternate character set letter in braces.
std::wstring shown(const NarrowRow& row) {
  // Trailing spaces are dropped before returning, so expected strings need no padding to the row's
  // full width, and no case can tell how many blanks end a row.
  std::wstring out;
  for (const auto& cell : row) {
    // Tested first, so a solid cell shows as # whatever its other fields hold.
    if (cell.solid) {
      out += L'#';  // a space all in its colour
    } else if (cell.line_drawing != 0) {
      out += L'{';
      out += static_cast<wchar_t>(cell.line_drawing);
      out += L'}';
    } else {
      out += cell.character;
    }
  }
  while (!out.empty() && out.back() == L' ') out.pop_back();
  return out;
}

// ö is U+00F6, so latin1 takes it and ascii_only refuses it; ☺ and the frame characters lie above
// both limits.
bool ascii_only(char32_t ch) { return ch < 0x80; }
bool latin1(char32_t ch) { return ch < 0x100; }

struct NarrowCase {
  const char* name;
  std::u32string_view row;
  bool latin1_locale;
  std::wstring_view expected;
  bool block_in_line_drawing = true;
};

TEST(NarrowRowTest, ShowsWhatTheLocaleHasAndSpellsOrDrawsTheRest) {
  // A two-letter spelling pushes what follows one column right until a double space gives one up.
  // In "ßß  x  y" the two spellings add two columns and both double spaces shrink, so y is back in
  // column 8. Double spaces before the spelt letter stay, as after "den" and "23".
  const NarrowCase cases[] = {
      {"Latin-1 keeps its umlauts", U"3 Hölzer entfernen. Wer", true, L"3 Hölzer entfernen. Wer"},
      {"ASCII spells them, giving the column back at a double space", U"den  23  Hölzer auf  dem", false,
       L"den  23  Hoelzer auf dem"},
      {"two spelt in a row take two double spaces", U"ßß  x  y", false, L"ssss x y"},
      {"without a double space the row's end is lost", U"ä bcdefg", false, L"ae bcdefg"},
      {"the board's frame in line drawing", U"╔══╗ ║", false, L"{l}{q}{q}{k} {x}"},
      {"mostly lit as blocks, half lit or less as the checkerboard, so that sticks stay apart", U"█▟▌▘░", true,
       L"{0}{0}{a}{a}{a}"},
      {"without a block in the line-drawing set, blocks are solid spaces", U"█▌█▌", false, L"#{a}#{a}", false},
      {"the preset box's arrow and its kin from the line-drawing set", U"↓=Space ↑→←", true, L"{.}=Space {-}{+}{,}"},
      {"anything else becomes a question mark", U"a☺b", false, L"a?b"},
  };
  for (const NarrowCase& c : cases) {
    const NarrowRow row = platform::narrow_row(
        row_of(c.row), c.latin1_locale ? platform::Representable(latin1) : platform::Representable(ascii_only),
        c.block_in_line_drawing);
    EXPECT_EQ(shown(row), c.expected) << c.name;
  }
}

// The ü becomes two cells, u and e, and both must carry the attributes of the one cell they came
// from.
TEST(NarrowRowTest, ASpeltLetterKeepsItsColours) {
  auto cells = row_of(U"ü");
  cells[0].foreground = 14;
  cells[0].background = 1;
  cells[0].blink = true;
  const NarrowRow row = platform::narrow_row(cells, ascii_only, true);
  for (int i : {0, 1}) {
    EXPECT_EQ(row[static_cast<std::size_t>(i)].foreground, 14);
    EXPECT_EQ(row[static_cast<std::size_t>(i)].background, 1);
    EXPECT_TRUE(row[static_cast<std::size_t>(i)].blink);
  }
  // Compares the whole cell, so neither the colours nor the blinking may spread past the second
  // letter.
  EXPECT_EQ(row[2], platform::NarrowCell{});
}

struct DepthCase {
  const char* name;
  int colours, pairs;
  bool rgb;
  ColourDepth expected;
};

TEST(TerminalColoursTest, TheDepthFollowsWhatTheTerminalOffers) {
  // Sixteen foregrounds on sixteen backgrounds need 256 pairs; with only 64, enough for 8 x 8, a
  // 16-colour terminal is treated as having eight. A huge colour count gives direct colour only
  // together with the RGB flag.
  const DepthCase cases[] = {
      {"monochrome", 0, 0, false, ColourDepth::none},
      {"8 colours", 8, 64, false, ColourDepth::eight},
      {"16 colours with few pairs", 16, 64, false, ColourDepth::eight},
      {"16 colours", 16, 256 * 256, false, ColourDepth::sixteen},
      {"xterm-256color", 256, 65536, false, ColourDepth::palette256},
      {"a -direct type", 1 << 24, 65536, true, ColourDepth::direct},
      {"many colours but no RGB flag", 1 << 24, 65536, false, ColourDepth::palette256},
  };
  for (const DepthCase& c : cases) EXPECT_EQ(platform::colour_depth(c.colours, c.pairs, c.rgb), c.expected) << c.name;
}

struct ColourCase {
  const char* name;
  int index;
  ColourDepth depth;
  // Its meaning follows the depth: a palette index for 256 colours, 0xRRGGBB for direct, an ANSI
  // colour number for sixteen and eight.
  int expected;
};

TEST(TerminalColoursTest, EachColourGoesToTheNearestTheTerminalHas) {
  // The console's numbers have blue as 1 and red as 4, ANSI the reverse, so brown 6 (4+2) becomes
  // 3 (1+2) and light blue 9 (8+1) becomes 12 (8+4), or 4 where the bright bit is lost. In 256
  // colours brown is 16 + 36*3 + 6*1 = 130 in the colour cube.
  const ColourCase cases[] = {
      {"brown is brown in 256 colours", 6, ColourDepth::palette256, 130},
      {"black", 0, ColourDepth::palette256, 16},
      {"white", 15, ColourDepth::palette256, 231},
      {"light grey", 7, ColourDepth::palette256, 248},
      {"blue", 1, ColourDepth::palette256, 19},
      {"brown exactly in 24 bits", 6, ColourDepth::direct, 0xAA5500},
      {"dark grey exactly", 8, ColourDepth::direct, 0x555555},
      {"brown is ANSI yellow in 16", 6, ColourDepth::sixteen, 3},
      {"light blue is bright ANSI blue in 16", 9, ColourDepth::sixteen, 12},
      {"light blue is ANSI blue (drawn bold) in 8", 9, ColourDepth::eight, 4},
  };
  for (const ColourCase& c : cases) EXPECT_EQ(platform::terminal_colour(c.index, c.depth), c.expected) << c.name;
}

TEST(TerminalColoursTest, PairsAreDistinctForEveryCombination) {
  for (const ColourDepth depth : {ColourDepth::eight, ColourDepth::palette256}) {
    const int kinds = depth == ColourDepth::eight ? 8 : 16;
    // Made anew for each depth, as the two may reuse numbers. Pairs run from 1 to at most 16 * 16
    // = 256, hence 257 slots with slot 0 left over.
    std::array<bool, 257> used{};
    for (int f = 0; f < kinds; ++f) {
      for (int b = 0; b < kinds; ++b) {
        const int pair = platform::colour_pair(f, b, depth);
        // The range checks are ASSERTs because pair indexes the array below; a number outside it
        // must end the test first.
        ASSERT_GE(pair, 1);
        ASSERT_LE(pair, kinds * kinds);
        // Without repeats, kinds * kinds combinations within 1 to kinds * kinds use each number
        // exactly once.
        EXPECT_FALSE(used[static_cast<std::size_t>(pair)]);
        used[static_cast<std::size_t>(pair)] = true;
      }
    }
  }
}

struct TypeCase {
  const char* name;
  std::string_view term, colourterm;
  // The number of colours the terminal itself states; 0 when it says nothing.
  int reported;
  std::string_view expected;
};

TEST(TerminalTypeTest, MoreColoursWhereTheTerminalSaysItHasThem) {
  // A terminfo of three families: xterm (8), its 256-colour and direct variants; vt100 (none) alone.
  const platform::TerminfoLookup terminfo{
      [](const std::string& name) {
        // The colour count below is 0 for xterm-direct although the name exists, so the case that
        // expects it also shows that a direct type is not turned down for its count.
        return name == "xterm" || name == "xterm-256color" || name == "xterm-direct" || name == "vt100";
      },
      [](const std::string& name) { return name == "xterm" ? 8 : name == "xterm-256color" ? 256 : 0; }};
  // A promise of 24-bit colour is enough with 0 reported, and the -256color ending gives way to
  // -direct. For vt100 no variant exists in this terminfo, so TERM stays whatever is promised or
  // reported.
  const TypeCase cases[] = {
      {"Debian's xterm: TERM=xterm, 256 colours said", "xterm", "", 256, "xterm-256color"},
      {"a terminal that says nothing keeps TERM", "xterm", "", 0, "xterm"},
      {"one that says 8 keeps it too", "xterm", "", 8, "xterm"},
      {"TERM with 256 already", "xterm-256color", "", 256, "xterm-256color"},
      {"24-bit colour promised", "xterm-256color", "truecolor", 0, "xterm-direct"},
      {"no variant in terminfo", "vt100", "", 256, "vt100"},
      {"24-bit colour promised, no variant", "vt100", "24bit", 256, "vt100"},
  };
  for (const TypeCase& c : cases) {
    EXPECT_EQ(platform::chosen_terminal_type(c.term, c.colourterm, c.reported, terminfo), c.expected) << c.name;
  }
}

}  // namespace
