/*
 * Checks the text helpers with tables of inputs and results, mostly at the edges: the ends of the
 * number range, positions just outside a text, counts below zero or past the end. Positions count
 * from 1, and out-of-range arguments are clamped or ignored rather than reported. Bytes above 7Fh
 * are compared and kept as unsigned characters of their own.
 */
#include "console/text.h"

#include <gtest/gtest.h>

#include <climits>

namespace quirefold {
namespace {

TEST(NumberText, SignBlankThenDigitsUnpadded) {
  const struct {
    int32_t value;
    const char* text;
  } cases[] = {
      {0, " 0"},
      {1, " 1"},
      {60, " 60"},
      {4100, " 4100"},
      {-5, "-5"},
      {INT32_MAX, " 2147483647"},
      {INT32_MIN, "-2147483648"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberText(c.value), c.text) << c.value;
}

// From position 2 of ten characters nine places are left, so nine of the twelve source characters
// go in and the last three are dropped. Position 0 and a position one past the end both leave the
// target as it was.
TEST(OverwriteAt, KeepsLengthAndDropsTheOverflow) {
  const struct {
    const char* target;
    int16_t position;
    const char* source;
    const char* result;
  } cases[] = {
      {"abcdefghij", 2, "123456789012", "a123456789"},  // only characters 2-10 change
      {"abcdefghij", 1, "XY", "XYcdefghij"},
      {"abcdefghij", 10, "XY", "abcdefghiX"},
      {"abc", 2, "", "abc"},
      {"abc", 0, "XY", "abc"},  // outside the text: nothing changes
      {"abc", 4, "XY", "abc"},
  };
  for (const auto& c : cases) {
    Text d = c.target;
    OverwriteAt(d, c.position, c.source);
    EXPECT_EQ(d, c.result) << c.target << " @" << c.position << " " << c.source;
  }
}

TEST(TextCompare, UnsignedBytesThenLength) {
  const struct {
    Text a, b;
    int sign;
  } cases[] = {
      {"", "", 0},        {"abc", "abc", 0}, {"", "a", -1},
      {"ab", "abc", -1},  {"abd", "abc", 1}, {"a\x80", "a\x7F", 1},  // 0x80 above 0x7F
      {"abc", "abd", -1}, {"b", "abc", 1},
  };
  for (const auto& c : cases) {
    const int result = TextCompare(c.a, c.b);
    // The result is reduced to -1, 0 or 1, since the table fixes its sign and not its size.
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << "'" << c.a << "' vs '" << c.b << "'";
  }
}

TEST(LeftPart, CountsOutsideTheTextAreClamped) {
  const Text field(40, 'x');
  EXPECT_EQ(LeftPart(field, 0), "");
  EXPECT_EQ(LeftPart(field, 45), field);
  EXPECT_EQ(LeftPart("abcdef", 3), "abc");
  EXPECT_EQ(LeftPart("abcdef", -1), "");
}

// The brace is the byte right after z, so a range one too wide would change it.
TEST(TextOperations, UpperCaseTouchesOnlyAsciiLetters) {
  EXPECT_EQ(UpperCase("c:\\letters\\offer.txt"), "C:\\LETTERS\\OFFER.TXT");
  EXPECT_EQ(UpperCase("a1-_z\x81\xE4{}"), "A1-_Z\x81\xE4{}");
}

// A count of zero or less builds an empty text. 0x141 is 321, and less 256 that is 65, the letter
// A.
TEST(TextOperations, BuildersOfRepeatedCharacters) {
  EXPECT_EQ(Blanks(3), "   ");
  EXPECT_EQ(Blanks(0), "");
  EXPECT_EQ(Blanks(-2), "");
  EXPECT_EQ(RepeatChar(4, 196), Text(4, '\xC4'));
  EXPECT_EQ(RepeatChar(2, 0x141), "AA");  // only the low byte is the code
  EXPECT_EQ(CharText(201), "\xC9");
  EXPECT_EQ(Concat("ab", "cd"), "abcd");
  EXPECT_EQ(TextLength(Text(5, ' ')), 5);
}

}  // namespace
}  // namespace quirefold
