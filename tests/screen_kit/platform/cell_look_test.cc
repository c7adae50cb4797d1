/*
 * Checks how a PC text cell, a character code and an attribute byte, is turned into what a
 * terminal can show. LookOfCell gives the text, an optional line-drawing letter, the text flags
 * and a colour pair number; ColoursOfPair turns that number back into ANSI colours, so the tests
 * compare colours and need not know how pairs are numbered. The result depends on the colour form,
 * on whether bit 7 means blinking, and on whether the terminal takes UTF-8. Tables hold the chosen
 * cases, and loops over all codes or attributes check the rules that hold throughout.
 */
#include "screen_kit/platform/cell_look.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

namespace quirefold {
namespace {

// ANSI colour numbers as the terminal names them.
constexpr short kBlack = 0, kRed = 1, kGreen = 2, kYellow = 3, kBlue = 4, kMagenta = 5, kCyan = 6,
                kWhite = 7, kBright = 8;

// The loops below that must hold for every form run over this list; a new form has to be added
// here to be covered.
constexpr ColourForm kForms[] = {ColourForm::kSixteen, ColourForm::kEight, ColourForm::kMonochrome};

// A visible character on white on black, 16 colours, UTF-8, blinking bit 7.
CellLook Utf8Look(uint8_t character) {
  return LookOfCell(character, 0x07, true, ColourForm::kSixteen, true);
}

// Goes from attribute to pair number and back to colours, so a change in the numbering alone
// breaks no test that uses it.
PairColours ColoursOf(ColourForm form, uint8_t attribute, bool blink) {
  return ColoursOfPair(form, LookOfCell('A', attribute, blink, form, true).pair);
}

// Codes below 0x20 and 0x7F are pictures on the PC screen but controls to a terminal, so they must
// come out as their glyphs. With UTF-8 the glyph itself is sent, and the line-drawing letter stays
// unset even for box characters such as 0xC4.
TEST(CellLookTest, ControlAndUpperCodesShowTheirGlyphs) {
  const struct {
    uint8_t code;
    char32_t glyph;
  } kCases[] = {
      {0x00, U' '}, {0x01, U'☺'}, {0x02, U'☻'}, {0x03, U'♥'}, {0x07, U'•'},      {0x08, U'◘'},
      {0x09, U'○'}, {0x0A, U'◙'}, {0x0D, U'♪'}, {0x10, U'►'}, {0x13, U'‼'},      {0x1A, U'→'},
      {0x1B, U'←'}, {0x1F, U'▼'}, {0x20, U' '}, {0x41, U'A'}, {0x7F, U'⌂'},      {0x80, U'Ç'},
      {0x82, U'é'}, {0x9B, U'¢'}, {0xA0, U'á'}, {0xAE, U'«'}, {0xB0, U'░'},      {0xB3, U'│'},
      {0xC4, U'─'}, {0xC9, U'╔'}, {0xCE, U'╬'}, {0xDB, U'█'}, {0xDF, U'▀'},      {0xE0, U'α'},
      {0xE3, U'π'}, {0xF8, U'°'}, {0xFB, U'√'}, {0xFE, U'■'}, {0xFF, U'\u00A0'},
  };
  for (const auto& c : kCases) {
    CellLook look = Utf8Look(c.code);
    // The code is widened to int because a uint8_t would be printed as a character, here often a
    // control one.
    EXPECT_EQ(look.text, c.glyph) << std::hex << int{c.code};
    EXPECT_EQ(look.lineDrawing, '\0') << std::hex << int{c.code};
  }
}

// The attributes cover the cases that take different paths: normal, hidden, reversed, bit 7 with a
// bright foreground, and underlined.
TEST(CellLookTest, EveryCodeGivesAPrintableCodePointInEveryForm) {
  for (ColourForm form : kForms) {
    for (bool utf8 : {true, false}) {
      for (int code = 0; code < 256; ++code) {
        for (int attribute : {0x07, 0x00, 0x70, 0x8F, 0x01}) {
          CellLook look = LookOfCell(static_cast<uint8_t>(code), static_cast<uint8_t>(attribute),
                                     true, form, utf8);
          SCOPED_TRACE(testing::Message()
                       << "code " << code << " attribute " << attribute << " utf8 " << utf8);
          EXPECT_GE(look.text, U' ');
          // A terminal may act on these code points instead of showing them, which would upset the
          // screen.
          EXPECT_FALSE(look.text >= 0x7F && look.text <= 0x9F) << "DEL or C1 control";
          if (!utf8) {
            // With the lower bound above, this leaves 0x20 to 0x7E.
            EXPECT_LT(look.text, 0x7F) << "beyond ASCII without UTF-8";
          }
        }
      }
    }
  }
}

// The PC counts blue as 1 and red as 4, ANSI the other way round, so those two bits change places:
// PC 3 (cyan) becomes 6 and PC 6 becomes 3. Brightness adds 8 in both.
TEST(CellLookTest, SixteenColoursInPcOrder) {
  const short kAnsiOfPc[16] = {
      kBlack,
      kBlue,
      kGreen,
      kCyan,
      kRed,
      kMagenta,
      kYellow,
      kWhite,
      kBlack + kBright,
      kBlue + kBright,
      kGreen + kBright,
      kCyan + kBright,
      kRed + kBright,
      kMagenta + kBright,
      kYellow + kBright,
      kWhite + kBright,
  };
  for (int fg = 0; fg < 16; ++fg) {
    // Backgrounds stop at 7 because the next bit is bit 7, whose meaning depends on the blink
    // setting and has its own test.
    for (int bg = 0; bg < 8; ++bg) {
      const auto attribute = static_cast<uint8_t>(bg << 4 | fg);
      SCOPED_TRACE(testing::Message() << "attribute 0x" << std::hex << int{attribute});
      CellLook look = LookOfCell('A', attribute, true, ColourForm::kSixteen, true);
      PairColours colours = ColoursOfPair(ColourForm::kSixteen, look.pair);
      EXPECT_EQ(colours.foreground, kAnsiOfPc[fg]);
      EXPECT_EQ(colours.background, kAnsiOfPc[bg]);
      // Sixteen colours have a number for each bright foreground, so bold is not needed to show
      // it.
      EXPECT_FALSE(look.bold || look.blink || look.underline || look.reverse);
    }
  }
}

// 0x9F is bit 7, background 1 and foreground 15. When bit 7 means blinking, the background is
// blue, ANSI 4, and the cell blinks; otherwise the background is bright blue, 4 + 8 = 12, and the
// cell is steady.
TEST(CellLookTest, BitSevenBlinksOrBrightensTheBackground) {
  const struct {
    ColourForm form;
    uint8_t attribute;
    bool blink;  // what bit 7 means now
    short foreground, background;
    // Bold is expected only in the eight-colour rows, where it stands in for the bright
    // foreground.
    bool blinks, bold;
  } kCases[] = {
      // Bright white on blue with bit 7.
      {ColourForm::kSixteen, 0x9F, true, kWhite + kBright, kBlue, true, false},
      {ColourForm::kSixteen, 0x9F, false, kWhite + kBright, kBlue + kBright, false, false},
      {ColourForm::kSixteen, 0xC1, false, kBlue, kRed + kBright, false, false},
      {ColourForm::kSixteen, 0xE0, false, kBlack, kYellow + kBright, false, false},
      // Eight colours have no bright background: the base one, without blinking.
      {ColourForm::kEight, 0x9F, true, kWhite, kBlue, true, true},
      {ColourForm::kEight, 0x9F, false, kWhite, kBlue, false, true},
      // Without bit 7 the choice changes nothing.
      {ColourForm::kSixteen, 0x1F, false, kWhite + kBright, kBlue, false, false},
      {ColourForm::kSixteen, 0x1F, true, kWhite + kBright, kBlue, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "attribute 0x" << std::hex << int{c.attribute} << " blink "
                                    << c.blink << " form " << static_cast<int>(c.form));
    CellLook look = LookOfCell('A', c.attribute, c.blink, c.form, true);
    PairColours colours = ColoursOfPair(c.form, look.pair);
    EXPECT_EQ(colours.foreground, c.foreground);
    EXPECT_EQ(colours.background, c.background);
    EXPECT_EQ(look.blink, c.blinks);
    EXPECT_EQ(look.bold, c.bold);
  }
}

// The mask 0x77 clears the bright bit and bit 7, which leaves the two base colours: 0x1F becomes
// 0x17, white on blue, and differs from it only in being bold.
TEST(CellLookTest, EightColoursShowBrightForegroundsAsBold) {
  for (int fg = 0; fg < 16; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      const auto attribute = static_cast<uint8_t>(bg << 4 | fg);
      SCOPED_TRACE(testing::Message() << "attribute 0x" << std::hex << int{attribute});
      CellLook look = LookOfCell('A', attribute, true, ColourForm::kEight, true);
      // One pair per base pair: the bright foreground shares its base colour's pair.
      EXPECT_EQ(look.pair, LookOfCell('A', attribute & 0x77, true, ColourForm::kEight, true).pair);
      EXPECT_EQ(look.bold, fg >= 8);
      PairColours colours = ColoursOfPair(ColourForm::kEight, look.pair);
      // The base colours are taken from the sixteen-colour form, which has been compared with a
      // table above, so no second table is needed.
      EXPECT_EQ(colours, (ColoursOf(ColourForm::kSixteen, attribute & 0x77, true)));
    }
  }
}

// A pair number outside the form's count would name a pair that was never set up. All 256
// attributes are tried with both meanings of bit 7, since a bright background may need pairs that
// a blinking one does not.
TEST(CellLookTest, EveryPairUsedIsOneTheFormSetsUp) {
  for (ColourForm form : kForms) {
    for (int attribute = 0; attribute < 256; ++attribute) {
      for (bool blink : {true, false}) {
        short pair = LookOfCell('A', static_cast<uint8_t>(attribute), blink, form, true).pair;
        EXPECT_GE(pair, 0);
        // Pair 0 is allowed even for a form that counts no pairs; monochrome cells use it.
        EXPECT_LT(pair, std::max(1, ColourPairCount(form))) << attribute;
      }
    }
  }
  EXPECT_EQ(ColoursOfPair(ColourForm::kSixteen, 0), (PairColours{kBlack, kBlack}));
  EXPECT_EQ(ColoursOfPair(ColourForm::kEight, 0), (PairColours{kBlack, kBlack}));
}

// Without colours the attribute becomes text flags. Bit 3 gives bold, foreground 1 underline and
// background 7 reverse, so 0x09 is both bold and underlined. Bit 7 blinks only when the setting
// says so and is otherwise ignored.
TEST(CellLookTest, MonochromeShowsTheMonochromeAdaptersAttributes) {
  const struct {
    uint8_t attribute;
    bool blink;
    bool shows, bold, underline, reverse, blinks;
  } kCases[] = {
      {0x07, true, true, false, false, false, false},   // normal
      {0x0F, true, true, true, false, false, false},    // bright
      {0x01, true, true, false, true, false, false},    // foreground 1: underline
      {0x09, true, true, true, true, false, false},     // bright underline
      {0x70, true, true, false, false, true, false},    // background 7: reverse
      {0x78, true, true, true, false, true, false},     // bright reverse
      {0x71, true, true, false, false, true, false},    // reverse wins over underline
      {0x00, true, false, false, false, false, false},  // black on black shows nothing
      {0x87, true, true, false, false, false, true},    // bit 7 blinks
      {0x87, false, true, false, false, false, false},  // or does nothing
      {0xF0, true, true, false, false, true, true},     // blinking reverse
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "attribute 0x" << std::hex << int{c.attribute});
    CellLook look = LookOfCell('A', c.attribute, c.blink, ColourForm::kMonochrome, true);
    // A hidden cell is shown as a space; there is no flag for it.
    EXPECT_EQ(look.text, c.shows ? U'A' : U' ');
    EXPECT_EQ(look.bold, c.bold);
    EXPECT_EQ(look.underline, c.underline);
    EXPECT_EQ(look.reverse, c.reverse);
    EXPECT_EQ(look.blink, c.blinks);
    EXPECT_EQ(look.pair, 0);
  }
}

TEST(CellLookTest, WithoutUtf8LineDrawingOrAscii) {
  const struct {
    uint8_t code;
    char lineDrawing;
    char32_t text;
  } kCases[] = {
      {0xC4, 'q', U'-'},  {0xB3, 'x', U'|'},  {0xDA, 'l', U'+'},  {0xBF, 'k', U'+'},
      {0xC0, 'm', U'+'},  {0xD9, 'j', U'+'},  {0xC5, 'n', U'+'},  {0xCD, 'q', U'='},
      {0xB0, 'h', U'#'},  {0xB1, 'a', U'#'},  {0xDB, '0', U'#'},  {0xF1, 'g', U'+'},
      {0xF8, 'f', U'o'},  {0x82, '\0', U'e'}, {0x8E, '\0', U'A'}, {0x01, '\0', U'o'},
      {0x7F, '\0', U'^'}, {0x41, '\0', U'A'}, {0x00, '\0', U' '}, {0x20, '\0', U' '},
      {0xFF, '\0', U' '},
  };
  for (const auto& c : kCases) {
    CellLook look = LookOfCell(c.code, 0x07, true, ColourForm::kSixteen, false);
    EXPECT_EQ(look.lineDrawing, c.lineDrawing) << std::hex << int{c.code};
    EXPECT_EQ(look.text, c.text) << std::hex << int{c.code};
  }
  // A blank from the attribute stays blank: no line-drawing character to show.
  CellLook hidden = LookOfCell(0xC4, 0x00, true, ColourForm::kMonochrome, false);
  EXPECT_EQ(hidden.lineDrawing, '\0');
  EXPECT_EQ(hidden.text, U' ');
}

// Both numbers must suffice: 16 colours with 16 * 16 = 256 pairs, or 8 colours with 8 * 8 = 64.
// One pair fewer falls to the next form, so 16 colours with 255 pairs give eight, and 8 with 63
// give monochrome. More than is needed changes nothing.
TEST(CellLookTest, TheColourFormFollowsWhatTheTerminalOffers) {
  const struct {
    int colours, pairs;
    ColourForm form;
  } kCases[] = {
      {256, 65536, ColourForm::kSixteen}, {16, 256, ColourForm::kSixteen},
      {16, 255, ColourForm::kEight},      {8, 256, ColourForm::kEight},
      {8, 64, ColourForm::kEight},        {8, 63, ColourForm::kMonochrome},
      {0, 0, ColourForm::kMonochrome},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ChooseColourForm(c.colours, c.pairs), c.form) << c.colours << " " << c.pairs;
  }
}

}  // namespace

// Outside the unnamed namespace: GoogleTest finds it by argument-dependent lookup, in the
// namespace of PairColours.
void PrintTo(const PairColours& colours, std::ostream* out) {
  *out << "{fg " << colours.foreground << ", bg " << colours.background << "}";
}

}  // namespace quirefold
