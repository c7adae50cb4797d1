// The PC character set (code page 437) as the terminal shows it: a Unicode glyph for every code,
// a plain form for terminals without UTF-8, and the way back from a typed character to its code.
#ifndef QUIREFOLD_SCREEN_KIT_PLATFORM_CP437_H_
#define QUIREFOLD_SCREEN_KIT_PLATFORM_CP437_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace quirefold {

// The glyph of `code` as one Unicode code point of display width 1. Every code has a visible
// glyph (0x01 is ☺, 0x7F is ⌂); 0x00 and 0x20 are blanks and 0xFF is a no-break space. No code
// gives a C0, DEL or C1 control.
char32_t Cp437Glyph(uint8_t code);

// How `code` is drawn where the locale is not UTF-8: `lineDrawing` is the terminal's
// line-drawing character (the VT100 alternate-set letter, as terminfo's acsc names it: 'q' a
// horizontal line, 'l' an upper-left corner, 'a' a checker board, ...), or 0 when there is
// none; `ascii` is the printable ASCII character (0x20 to 0x7E) used otherwise.
struct PlainGlyph {
  char lineDrawing;
  char ascii;
};
PlainGlyph Cp437PlainGlyph(uint8_t code);

// The code 0x80 to 0xFF whose glyph is `character` (é gives 0x82), or -1 when the upper half
// has no such glyph. ASCII is not looked up: a typed ASCII byte is its own code.
int Cp437UpperCodeOf(char32_t character);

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
