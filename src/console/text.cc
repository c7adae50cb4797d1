/*
 * Builds, cuts, compares and overwrites texts byte by byte, with no locale involved. Positions,
 * counts and character codes arrive as signed 16-bit numbers, so they are range-checked or masked
 * before they serve as a size or a byte.
 */
#include "console/text.h"

#include <algorithm>

namespace quirefold {

Text Concat(const Text& a, const Text& b) {
  return a + b;
}

int TextLength(const Text& text) {
  return static_cast<int>(text.size());
}

int TextCompare(const Text& a, const Text& b) {
  std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    // Where plain char is signed, code 0x82 would be negative and sort before 'A'; the cast keeps
    // the order of the codes.
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

Text LeftPart(const Text& s, int16_t n) {
  if (n <= 0) return Text();
  return s.substr(0, static_cast<std::size_t>(n));
}

Text UpperCase(const Text& text) {
  Text upper = text;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

Text Blanks(int16_t n) {
  return RepeatChar(n, ' ');
}

Text RepeatChar(int16_t n, int16_t c) {
  if (n <= 0) return Text();
  return Text(static_cast<std::size_t>(n), static_cast<char>(c & 0xFF));
}

Text CharText(int16_t c) {
  return Text(1, static_cast<char>(c & 0xFF));
}

Text NumberText(int32_t v) {
  // Work in 64 bits so that the most negative value has a magnitude too.
  int64_t value = v;
  Text text(1, value < 0 ? '-' : ' ');
  text += std::to_string(value < 0 ? -value : value);
  return text;
}

void OverwriteAt(Text& d, int16_t p, const Text& s) {
  constexpr std::size_t kLengthLimit = 32767;
  // A p of 0 has to leave here, since `from` would wrap round to the largest size.
  if (p < 1 || static_cast<std::size_t>(p) > d.size()) return;
  std::size_t from = static_cast<std::size_t>(p) - 1;
  // With 5 bytes in d, p = 4 and 3 bytes in s, `from` is 3 and the count is min(32767, 2, 3) = 2.
  std::size_t count = std::min({kLengthLimit, d.size() - from, s.size()});
  std::copy_n(s.begin(), count, d.begin() + static_cast<std::ptrdiff_t>(from));
}

}  // namespace quirefold
