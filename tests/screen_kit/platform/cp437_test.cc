#include "screen_kit/platform/cp437.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <set>
#include <string>

namespace quirefold {
namespace {

// wcwidth needs a UTF-8 locale; the one in force is given back afterwards.
class Utf8Locale {
 public:
  Utf8Locale() : saved_(std::setlocale(LC_CTYPE, nullptr)) {
    ok_ = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  }
  ~Utf8Locale() { std::setlocale(LC_CTYPE, saved_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string saved_;
  bool ok_;
};

TEST(Cp437Test, EveryGlyphIsOneVisibleCellAndNoControl) {
  Utf8Locale locale;
  if (!locale.ok()) GTEST_SKIP() << "no C.UTF-8 locale";
  std::set<char32_t> seen;
  for (int code = 0; code < 256; ++code) {
    char32_t glyph = Cp437Glyph(static_cast<uint8_t>(code));
    SCOPED_TRACE(code);
    EXPECT_FALSE(glyph < 0x20 || (glyph >= 0x7F && glyph <= 0x9F)) << "control code point";
    EXPECT_EQ(wcwidth(static_cast<wchar_t>(glyph)), 1);
    if (code != 0x00) {
      EXPECT_TRUE(seen.insert(glyph).second) << "glyph used twice";
    }
  }
}

TEST(Cp437Test, GlyphsOfTheTable) {
  const struct {
    uint8_t code;
    char32_t glyph;
  } kCases[] = {
      {0x00, U' '}, {0x01, U'☺'}, {0x0F, U'☼'}, {0x14, U'¶'}, {0x1F, U'▼'},      {0x20, U' '},
      {0x41, U'A'}, {0x7E, U'~'}, {0x7F, U'⌂'}, {0x80, U'Ç'}, {0x9E, U'₧'},      {0xB0, U'░'},
      {0xB3, U'│'}, {0xBA, U'║'}, {0xC4, U'─'}, {0xC9, U'╔'}, {0xCD, U'═'},      {0xDB, U'█'},
      {0xE1, U'ß'}, {0xE6, U'µ'}, {0xFA, U'·'}, {0xFE, U'■'}, {0xFF, U'\u00A0'},
  };
  for (const auto& c : kCases) EXPECT_EQ(Cp437Glyph(c.code), c.glyph) << int{c.code};
}

TEST(Cp437Test, TypedCharactersFindTheirUpperCodes) {
  for (int code = 0x80; code < 256; ++code) {
    EXPECT_EQ(Cp437UpperCodeOf(Cp437Glyph(static_cast<uint8_t>(code))), code);
  }
  EXPECT_EQ(Cp437UpperCodeOf(U'A'), -1);  // ASCII is its own code
  EXPECT_EQ(Cp437UpperCodeOf(U'€'), -1);  // not in the character set
  EXPECT_EQ(Cp437UpperCodeOf(U'☺'), -1);  // a control position: never typed as a character
}

// Wide arguments become a DOS name's bytes as typed characters do; the first character the code
// page lacks is told, and stands as '?' (no DOS name holds one).
TEST(Cp437Test, WideTextBecomesThePcsBytesOrTellsTheCharacterItLacks) {
  const struct {
    std::u16string text;
    std::string bytes;
    char32_t refused;
  } kCases[] = {
      {u"", "", 0},
      {u"C:\\Letters\\offer.txt", "C:\\Letters\\offer.txt", 0},
      {u"caf\u00E9 \u00BD\u2591\u03A3", "caf\x82 \xAB\xB0\xE4", 0},
      {u"\x1B[2J", "\x1B[2J", 0},  // ASCII is its own code, a control character too
      {u"a\u20ACb\u263A", "a?b?", U'\u20AC'},
      {u"x\U0001F600y", "x?y", U'\U0001F600'},  // a surrogate pair is one character
      {u"\xD800z", "?z", 0xD800},               // a lone half is refused as itself
  };
  for (const auto& c : kCases) {
    std::string bytes = "left over";
    EXPECT_EQ(Utf16ToCp437(c.text, bytes), c.refused) << c.bytes;
    EXPECT_EQ(bytes, c.bytes);
  }
}

TEST(Cp437Test, PlainFormsArePrintableAsciiOrLineDrawing) {
  const std::string kAcsLetters = "`afgjklmnqtuvwxyz{|}~,+.-0h";
  for (int code = 0; code < 256; ++code) {
    PlainGlyph plain = Cp437PlainGlyph(static_cast<uint8_t>(code));
    SCOPED_TRACE(code);
    EXPECT_GE(plain.ascii, 0x20);
    EXPECT_LT(plain.ascii, 0x7F);
    if (plain.lineDrawing != '\0') {
      EXPECT_NE(kAcsLetters.find(plain.lineDrawing), std::string::npos);
    }
  }
  const struct {
    uint8_t code;
    char lineDrawing;
    char ascii;
  } kCases[] = {
      {0xC4, 'q', '-'}, {0xCD, 'q', '='},  {0xB3, 'x', '|'},  {0xC9, 'l', '+'},  {0xBC, 'j', '+'},
      {0xB1, 'a', '#'}, {0x82, '\0', 'e'}, {0x41, '\0', 'A'}, {0x00, '\0', ' '}, {0xFF, '\0', ' '},
  };
  for (const auto& c : kCases) {
    PlainGlyph plain = Cp437PlainGlyph(c.code);
    EXPECT_EQ(plain.lineDrawing, c.lineDrawing) << int{c.code};
    EXPECT_EQ(plain.ascii, c.ascii) << int{c.code};
  }
}

TEST(Cp437Test, DisplayTextNeverCarriesControlBytes) {
  const std::string bytes = "A\x01\x1b[2J\r\n\xC9\x7F";
  EXPECT_EQ(Cp437ToDisplayText(bytes, true), "A☺←[2J\n╔⌂");
  EXPECT_EQ(Cp437ToDisplayText(bytes, false), "Ao<[2J\n+^");
}

}  // namespace
}  // namespace quirefold
