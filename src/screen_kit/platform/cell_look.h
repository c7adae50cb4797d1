// How one cell of the PC screen looks on a terminal: the glyph of its character and what its
// attribute byte becomes in the colours the terminal has. Independent of any terminal library,
// so that it is tested without a terminal; the terminal backend turns a CellLook into its own
// cell.
#ifndef QUIREFOLD_SCREEN_KIT_PLATFORM_CELL_LOOK_H_
#define QUIREFOLD_SCREEN_KIT_PLATFORM_CELL_LOOK_H_

#include <cstdint>

namespace quirefold {

// What the terminal's colours allow.
enum class ColourForm {
  kSixteen,     // a pair per PC foreground and background, bright colours as colours
  kEight,       // a pair per base colour pair, bright foregrounds as bold
  kMonochrome,  // no colours: the monochrome adapter's attributes
};

// The form for a terminal that offers `colours` colours and `pairs` colour pairs.
ColourForm ChooseColourForm(int colours, int pairs);

// The ANSI colour number (0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white;
// 8-15 the bright ones, as curses numbers them) of PC colour `pc` (0-15). The PC puts blue in
// bit 0 and red in bit 2, ANSI the other way round.
short AnsiColourOfPc(int pc);

// The colour pairs a form uses are 0 to ColourPairCount(form) - 1 (none in monochrome). Pair 0
// is black on black: the terminal's default colours are set so.
int ColourPairCount(ColourForm form);
struct PairColours {
  short foreground;  // ANSI colour numbers
  short background;
  friend bool operator==(const PairColours&, const PairColours&) = default;
};
PairColours ColoursOfPair(ColourForm form, int pair);

struct CellLook {
  char32_t text = U' ';     // the code point shown: the glyph, its plain ASCII form or a blank
  char lineDrawing = '\0';  // without UTF-8: the line-drawing letter (terminfo's acsc name)
                            // shown instead of `text` where the terminal has that character
  bool bold = false;
  bool blink = false;
  bool underline = false;
  bool reverse = false;
  short pair = 0;  // see ColoursOfPair
};

// How the cell holding `character` with `attribute` looks. `blink`: bit 7 of the attribute
// blinks (else it makes the background bright). `utf8`: the terminal shows the code-page-437
// glyphs (else their plain forms).
CellLook LookOfCell(uint8_t character, uint8_t attribute, bool blink, ColourForm form, bool utf8);

}  // namespace quirefold

#endif  // QUIREFOLD_SCREEN_KIT_PLATFORM_CELL_LOOK_H_
