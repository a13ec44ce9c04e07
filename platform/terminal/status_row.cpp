/*
 * Turns a UTF-8 status into exactly `width` wide characters. Code points are replaced first and
 * the text is cut and centred afterwards, because a spelling such as "ae" makes it longer.
 */
#include "platform/terminal/status_row.hpp"

#include <algorithm>

#include "console/cp437.hpp"

namespace platform {
namespace {

std::wstring_view spelt(char32_t ch) {
  switch (ch) {
    case U'ä': return L"ae";
    case U'ö': return L"oe";
    case U'ü': return L"ue";
    case U'Ä': return L"Ae";
    case U'Ö': return L"Oe";
    case U'Ü': return L"Ue";
    case U'ß': return L"ss";
    default: return L"?";
  }
}

}  // namespace

std::wstring status_row_text(std::string_view utf8, const Representable& representable, int width) {
  std::wstring text;
  console::for_each_code_point(utf8, [&](char32_t ch) {
    if (ch < 0x20 || ch == 0x7F) {
      text += L' ';  // a control character would move the cursor
    } else if (ch < 0x80 || representable(ch)) {
      text += static_cast<wchar_t>(ch);
    } else {
      text += spelt(ch);
    }
  });
  // A negative width counts as 0; cast unclamped it would become a huge size.
  const auto columns = static_cast<std::size_t>(std::max(width, 0));
  if (text.size() > columns) text.resize(columns);
  // An odd spare column goes to the right: 75 characters in 80 columns get 2 spaces before and 3
  // after.
  const std::size_t before = (columns - text.size()) / 2;
  return std::wstring(before, L' ') + text + std::wstring(columns - before - text.size(), L' ');
}

}  // namespace platform
