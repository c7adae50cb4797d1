// Texts and the text operations whose exact results reach the screen or the page files.
// A text is a byte string in the PC character set (code page 437).
#ifndef QUIREFOLD_CONSOLE_TEXT_H_
#define QUIREFOLD_CONSOLE_TEXT_H_

#include <cstdint>
#include <string>

namespace quirefold {

using Text = std::string;

Text Concat(const Text& a, const Text& b);
int TextLength(const Text& text);
// Byte-wise comparison as unsigned codes; the first differing byte decides, else the shorter
// text is the smaller. Returns a negative number, 0 (equal: same length and bytes) or positive.
int TextCompare(const Text& a, const Text& b);
// The first n bytes of s; all of s when n >= its length; empty when n <= 0.
Text LeftPart(const Text& s, int16_t n);
// a-z become A-Z; every other byte is unchanged.
Text UpperCase(const Text& text);
// n blanks; empty when n <= 0.
Text Blanks(int16_t n);
// n copies of the character with code c (low byte); empty when n <= 0.
Text RepeatChar(int16_t n, int16_t c);
// The one-character text with code c (low byte).
Text CharText(int16_t c);
// A blank (v >= 0) or a minus sign, then the decimal digits of |v|: " 0", " 60", "-5".
Text NumberText(int32_t v);
// Overwrites d from position p (from 1) with the bytes of s; d keeps its length and bytes of s
// past its end are dropped. A p outside 1..length of d changes nothing.
void OverwriteAt(Text& d, int16_t p, const Text& s);

}  // namespace quirefold

#endif  // QUIREFOLD_CONSOLE_TEXT_H_
