/*
 * Maps a PC character and attribute byte to a terminal glyph, colour pair and flags. LookOfCell
 * packs foreground and background into a pair number and ColoursOfPair unpacks it, so both must
 * keep the same layout, foreground times the number of backgrounds plus background, and be given
 * the same form.
 */
#include "screen_kit/platform/cell_look.h"

#include "screen_kit/platform/cp437.h"

namespace quirefold {

namespace {

// PC colour number (0 to 7) to ANSI colour number.
constexpr short kAnsiOfPc[8] = {
    0,  // black
    4,  // blue
    2,  // green
    6,  // cyan
    1,  // red
    5,  // magenta
    3,  // brown: the terminal's yellow
    7,  // light grey: the terminal's white
};

}  // namespace

ColourForm ChooseColourForm(int colours, int pairs) {
  // Sixteen colours with fewer than 256 pairs fall through to kEight.
  if (colours >= 16 && pairs >= 256) return ColourForm::kSixteen;
  if (pairs >= 64) return ColourForm::kEight;
  return ColourForm::kMonochrome;
}

short AnsiColourOfPc(int pc) {
  // Bit 3, brightness, has the same place in both numberings and is carried over: PC 9 gives 4 + 8
  // = 12.
  return static_cast<short>(kAnsiOfPc[pc & 7] + (pc & 8));
}

int ColourPairCount(ColourForm form) {
  switch (form) {
    case ColourForm::kSixteen: return 256;
    case ColourForm::kEight: return 64;
    case ColourForm::kMonochrome: break;
  }
  return 0;
}

PairColours ColoursOfPair(ColourForm form, int pair) {
  const int backgrounds = form == ColourForm::kSixteen ? 16 : 8;
  if (form == ColourForm::kMonochrome) return {0, 0};
  return {AnsiColourOfPc(pair / backgrounds), AnsiColourOfPc(pair % backgrounds)};
}

CellLook LookOfCell(uint8_t character, uint8_t attribute, bool blink, ColourForm form, bool utf8) {
  CellLook look;
  bool blank = character == 0x00 || character == 0x20;
  const int fg = attribute & 0x0F;
  int bg = (attribute >> 4) & 0x07;
  if (attribute & 0x80) {
    if (blink) {
      look.blink = true;
    } else {
      bg |= 8;
    }
  }
  switch (form) {
    case ColourForm::kSixteen: look.pair = static_cast<short>(fg * 16 + bg); break;
    case ColourForm::kEight:
      // The bright background bit is dropped here: 0x9E without blink gives pair 6 * 8 + 1 = 49,
      // bold.
      look.pair = static_cast<short>((fg & 7) * 8 + (bg & 7));
      look.bold = (fg & 8) != 0;
      break;
    case ColourForm::kMonochrome:
      // Tested first so that 0x70, black on light grey, shows reversed instead of blank.
      if ((bg & 7) == 7) {
        look.reverse = true;
      } else if ((fg & 7) == 0) {
        blank = true;  // black on black: nothing shows
      } else if ((fg & 7) == 1) {
        look.underline = true;
      }
      look.bold = (fg & 8) != 0;
      break;
  }
  // The pair and flags are already set, so a blank cell keeps its background.
  if (blank) return look;
  if (utf8) {
    look.text = Cp437Glyph(character);
  } else {
    PlainGlyph plain = Cp437PlainGlyph(character);
    look.text = static_cast<unsigned char>(plain.ascii);
    look.lineDrawing = plain.lineDrawing;
  }
  return look;
}

}  // namespace quirefold
