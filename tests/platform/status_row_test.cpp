#include "platform/terminal/status_row.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

bool everything(char32_t) { return true; }
bool ascii_only(char32_t ch) { return ch < 0x80; }

TEST(StatusRowTest, CentredInTheColumnsInWhatTheLocaleHas) {
  struct Case {
    const char* utf8;
    bool (*representable)(char32_t);
    int width;
    const wchar_t* shown;
  };
  const Case cases[] = {
      {"Raum AB", everything, 11, L"  Raum AB  "},
      {"Raum AB", everything, 10, L" Raum AB  "},
      {"Spieler 2 läuft", everything, 15, L"Spieler 2 läuft"},
      {"Spieler 2 läuft", ascii_only, 17, L"Spieler 2 laeuft "},
      {"Größe", ascii_only, 7, L"Groesse"},
      {"zu lang", everything, 4, L"zu l"},
      {"a\tb\033c", everything, 5, L"a b c"},  // no control character reaches the terminal
      {"", everything, 3, L"   "},
      {"€", ascii_only, 1, L"?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::status_row_text(c.utf8, c.representable, c.width), std::wstring(c.shown)) << c.utf8;
  }
}

}  // namespace
