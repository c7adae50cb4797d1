// The PC character set (code page 437) as Unicode: the character each byte stands for, and the
// way back. The screen draws every cell through it, and the Windows file services make wide
// names of DOS names' bytes through it.
#ifndef QUIREFOLD_DOS_FILES_CODE_PAGE_437_H_
#define QUIREFOLD_DOS_FILES_CODE_PAGE_437_H_

#include <cstdint>

namespace quirefold {

// The glyph of `code` as one Unicode code point of display width 1. Every code has a visible
// glyph (0x01 is ☺, 0x7F is ⌂); 0x00 and 0x20 are blanks and 0xFF is a no-break space. No code
// gives a C0, DEL or C1 control.
char32_t Cp437Glyph(uint8_t code);

// The code 0x80 to 0xFF whose glyph is `character` (é gives 0x82), or -1 when the upper half
// has no such glyph. ASCII is not looked up: a typed ASCII byte is its own code.
int Cp437UpperCodeOf(char32_t character);

}  // namespace quirefold

#endif  // QUIREFOLD_DOS_FILES_CODE_PAGE_437_H_
