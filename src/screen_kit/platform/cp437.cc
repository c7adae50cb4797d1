/*
 * Converts code-page-437 bytes to text a terminal can show, and UTF-16 to those bytes. Codes that
 * are not printable ASCII take their glyph when the terminal has UTF-8, otherwise a plain form
 * from two parallel tables.
 */
#include "screen_kit/platform/cp437.h"

#include <string_view>

namespace quirefold {

namespace {

// The plain forms of the codes 0x00-0x1F and 0x80-0xFF: the line-drawing letter (' ' for none) and
// the ASCII one.
constexpr std::string_view kLowLineDrawing = "    `  ~        +,      -.+,    ";
constexpr std::string_view kLowAscii = " oo*****#o#mf!!*><|!PS_|^v><L-^v";
constexpr std::string_view kHighLineDrawing =
    "                "
    "            }   "
    "                "
    "haaxuuukkuxkjjjk"
    "mvwtqnttmlvwtqnv"
    "vwwmmllnnjl00000"
    "   {            "
    " gzy    f     0 ";
constexpr std::string_view kHighAscii =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--%%!<>"
    "###|+++++|||++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "aBGpSsutFOOd8fen"
    "=+><()/~o..vn2# ";
// Cp437PlainGlyph indexes the tables without a bounds check, so each must cover its whole range of
// codes.
static_assert(kLowLineDrawing.size() == 32 && kLowAscii.size() == 32);
static_assert(kHighLineDrawing.size() == 128);
static_assert(kHighAscii.size() == 128);

}  // namespace

PlainGlyph Cp437PlainGlyph(uint8_t code) {
  // A space in the table means no line-drawing letter and becomes 0. Code 0xC4 reads index 0x44 of
  // the high tables and gives 'q' and '-'.
  auto letter = [](char c) { return c == ' ' ? '\0' : c; };
  if (code < 0x20) return {letter(kLowLineDrawing[code]), kLowAscii[code]};
  if (code == 0x7F) return {'\0', '^'};
  if (code >= 0x80) return {letter(kHighLineDrawing[code - 0x80]), kHighAscii[code - 0x80]};
  return {'\0', static_cast<char>(code)};
}

char32_t Utf16ToCp437(std::u16string_view text, std::string& bytes) {
  bytes.clear();
  char32_t refused = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    const bool high = c >= 0xD800 && c < 0xDC00;
    // A high half counts only with a low half after it; the pair is consumed together and so gives
    // one byte. D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
    }
    const int code = c < 0x80 ? static_cast<int>(c) : Cp437UpperCodeOf(c);
    // ASCII is never refused, so a result of 0 cannot be mistaken for a refused NUL.
    if (code < 0 && refused == 0) refused = c;
    bytes += code < 0 ? '?' : static_cast<char>(code);
  }
  return refused;
}

void AppendUtf8(char32_t c, std::string& out) {
  // Appends to `out` without clearing it. U+2500 takes the three-byte branch and gives E2 94 80.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Cp437ToDisplayText(std::string_view bytes, bool utf8) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    auto code = static_cast<uint8_t>(ch);
    if (code == '\r') continue;
    // Other control codes become visible characters, so they cannot act on the terminal: without
    // UTF-8, 0x1B comes out as '<'.
    if (code == '\n' || (code >= 0x20 && code < 0x7F)) {
      out += ch;
    } else if (utf8) {
      AppendUtf8(Cp437Glyph(code), out);
    } else {
      out += Cp437PlainGlyph(code).ascii;
    }
  }
  return out;
}

}  // namespace quirefold
