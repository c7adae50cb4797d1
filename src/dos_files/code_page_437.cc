/*
 * Translates code page 437 bytes to Unicode by indexing two glyph tables, and upper-half glyphs
 * back to bytes by searching one of them.
 */
#include "dos_files/code_page_437.h"

#include <string_view>

namespace quirefold {

namespace {

// Glyphs of codes 0x00-0x1F and 0x80-0xFF; 0x20-0x7E are ASCII and 0x7F is the house.
constexpr std::u32string_view kLowGlyphs = U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
constexpr std::u32string_view kHighGlyphs =
    U"ÇüéâäàåçêëèïîìÄÅ"
    U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    U"áíóúñÑªº¿⌐¬½¼¡«»"
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
    U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩"
    U"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
// Cp437Glyph indexes without a bounds check, so a glyph dropped from either table has to stop the
// build.
static_assert(kLowGlyphs.size() == 32 && kHighGlyphs.size() == 128);

}  // namespace

char32_t Cp437Glyph(uint8_t code) {
  if (code < 0x20) return kLowGlyphs[code];
  if (code == 0x7F) return U'⌂';
  if (code >= 0x80) return kHighGlyphs[code - 0x80];
  return code;
}

int Cp437UpperCodeOf(char32_t character) {
  std::size_t at = kHighGlyphs.find(character);
  // £ stands at index 28, which gives 0x9C.
  return at == std::u32string_view::npos ? -1 : static_cast<int>(0x80 + at);
}

}  // namespace quirefold
