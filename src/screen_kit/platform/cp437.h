// The PC character set (code page 437) as the terminal shows it: a Unicode glyph for every code
// and the way back from a typed character to its code (code_page_437.h), and a plain form for
// terminals without UTF-8.
#ifndef QUIREFOLD_SCREEN_KIT_PLATFORM_CP437_H_
#define QUIREFOLD_SCREEN_KIT_PLATFORM_CP437_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "dos_files/code_page_437.h"

namespace quirefold {

// How `code` is drawn where the locale is not UTF-8: `lineDrawing` is the terminal's
// line-drawing character (the VT100 alternate-set letter, as terminfo's acsc names it: 'q' a
// horizontal line, 'l' an upper-left corner, 'a' a checker board, ...), or 0 when there is
// none; `ascii` is the printable ASCII character (0x20 to 0x7E) used otherwise.
struct PlainGlyph {
  char lineDrawing;
  char ascii;
};
PlainGlyph Cp437PlainGlyph(uint8_t code);

// `text` (UTF-16, as a Windows program's arguments come) as the PC's bytes: ASCII as itself,
// every other character as the code whose glyph it is (Cp437UpperCodeOf), as a typed one is
// taken. Returns 0, or the first character the code page lacks (a lone surrogate half as
// itself); each such character gives '?' in `bytes`, a character no DOS name may hold.
char32_t Utf16ToCp437(std::u16string_view text, std::string& bytes);

// `bytes` as UTF-8 text for a terminal or log: printable ASCII and '\n' as they are, '\r'
// dropped, every other byte as its glyph (`utf8`) or as its plain ASCII form.
std::string Cp437ToDisplayText(std::string_view bytes, bool utf8);

// One code point as UTF-8.
void AppendUtf8(char32_t character, std::string& out);

}  // namespace quirefold

#endif  // QUIREFOLD_SCREEN_KIT_PLATFORM_CP437_H_
