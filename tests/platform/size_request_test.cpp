#include "platform/terminal/size_request.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::wstring>;

struct RequestCase {
  const char* name;
  int wanted_rows;
  bool umlauts;
  int rows, columns;
  Lines lines;
};

TEST(SizeRequestTest, FitsEveryWidthWithoutLosingAWord) {
  const RequestCase cases[] = {
      {"wide enough", 24, true, 20, 79, {L"Flammikorn: bitte das Terminal auf 80 x 24 vergrößern"}},
      {"spelt umlauts", 25, false, 20, 79, {L"Flammikorn: bitte das Terminal auf 80 x 25 vergroessern"}},
      {"40 columns", 24, true, 20, 40, {L"Flammikorn: bitte das Terminal auf", L"80 x 24 vergrößern"}},
      {"the size kept whole", 24, true, 20, 38, {L"Flammikorn: bitte das Terminal auf", L"80 x 24 vergrößern"}},
      {"one word a line", 24, true, 20, 11,
       {L"Flammikorn:", L"bitte das", L"Terminal", L"auf 80 x 24", L"vergrößern"}},
      {"words broken", 24, true, 20, 8,
       {L"Flammiko", L"rn:", L"bitte", L"das", L"Terminal", L"auf", L"80 x 24", L"vergröße", L"rn"}},
      {"too few rows: only the size", 24, true, 2, 20, {L"80 x 24"}},
      {"one row, one column", 25, true, 1, 1, {L"8", L"0", L" ", L"x", L" ", L"2", L"5"}},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Lines lines = platform::size_request(c.wanted_rows, c.umlauts, c.rows, c.columns);
    EXPECT_EQ(lines, c.lines);
    for (const std::wstring& line : lines) EXPECT_LE(static_cast<int>(line.size()), c.columns);
  }
}

}  // namespace
