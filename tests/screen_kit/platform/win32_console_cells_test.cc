/*
 * Checks how PC text-mode data becomes what a Windows console window can show: character codes and
 * attributes turned into cells, the cursor shape, and the part of the page that fits. The tests
 * call the conversions directly with plain values and open no console. Most are tables whose rows
 * sit on either side of a limit. The size, row and notice tests belong together: a window of 24
 * rows is accepted although the page has 25, so the view may have to move down a row, and a
 * smaller window gets the wrapped notice.
 */
#include "screen_kit/platform/win32_console_cells.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quirefold {
namespace {

// The console's attribute bits, as the Windows headers name them.
constexpr uint16_t kForegroundBlue = 0x01;
constexpr uint16_t kForegroundRed = 0x04;
constexpr uint16_t kForegroundIntensity = 0x08;
// The background bits are the foreground bits moved up by four, red 0x04 becoming 0x40. A PC
// attribute byte has the same layout, so only its bit 7 needs a decision.
constexpr uint16_t kBackgroundGreen = 0x20;
constexpr uint16_t kBackgroundRed = 0x40;
constexpr uint16_t kBackgroundIntensity = 0x80;

TEST(ConsoleCellsTest, TheAttributeIsTheConsolesOwnBits) {
  const struct {
    uint8_t attribute;
    // Says what bit 7 of the attribute means. When true it is blinking and gets dropped, 0x9F
    // becoming 0x1F; when false it is a bright background and stays.
    bool blink;
    uint16_t console;
  } kCases[] = {
      {0x07, true, 0x07},                               // light grey on black
      {0x01, true, kForegroundBlue},                    // PC 1 is blue
      {0x04, true, kForegroundRed},                     // PC 4 is red
      {0x0E, false, kForegroundIntensity | 0x06},       // yellow: bright brown
      {0x60, true, kBackgroundRed | kBackgroundGreen},  // brown background
      {0x1F, true, 0x1F},                               // white on blue
      {0x9F, false, kBackgroundIntensity | 0x1F},       // bright blue background
      {0x9F, true, 0x1F},  // blinking: the console cannot blink, the background stays dark
      {0xFF, false, 0xFF},
      {0xFF, true, 0x7F},
      {0x80, true, 0x00},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ConsoleCellOf('A', c.attribute, c.blink).attributes, c.console)
        << "attribute " << int{c.attribute} << (c.blink ? " blinking" : " bright");
  }
}

TEST(ConsoleCellsTest, EveryCodeIsOneGlyphOfItsOwn) {
  const struct {
    uint8_t code;
    char16_t glyph;
  } kCases[] = {
      {0x00, u' '}, {0x01, u'☺'}, {0x07, u'•'}, {0x0D, u'♪'}, {0x1B, u'←'},
      {0x20, u' '}, {0x41, u'A'}, {0x7F, u'⌂'}, {0x82, u'é'}, {0xB0, u'░'},
      {0xC9, u'╔'}, {0xDB, u'█'}, {0xE1, u'ß'}, {0xFE, u'■'}, {0xFF, u'\u00A0'},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ConsoleCellOf(c.code, 0x07, true).glyph, c.glyph) << "code " << int{c.code};
  }
  // No control character reaches the console, and no two codes look alike but the blanks.
  std::u16string seen;
  for (int code = 0; code < 256; ++code) {
    const char16_t glyph = ConsoleCellOf(static_cast<uint8_t>(code), 0x07, false).glyph;
    // Refuses the control ranges 0x00-0x1F and 0x7F-0x9F. The no-break space at 0xA0, which code
    // 0xFF gives, is just outside them.
    EXPECT_FALSE(glyph < 0x20 || (glyph >= 0x7F && glyph < 0xA0)) << "code " << code;
    // A cell's glyph is one char16_t, and half of a surrogate pair alone is no character.
    EXPECT_FALSE(glyph >= 0xD800 && glyph < 0xE000) << "code " << code << ": a surrogate";
    // Codes 0x00 and 0x20 both give the blank, so they are left out of the search for duplicates.
    if (code != 0x00 && code != 0x20) {
      EXPECT_EQ(seen.find(glyph), std::u16string::npos) << "code " << code;
      seen += glyph;
    }
  }
}

TEST(ConsoleCellsTest, TheCursorShapeBecomesTheConsolesCursor) {
  const struct {
    uint16_t shape;
    // Whether the cursor shows, then how much of the cell it fills in percent. A hidden cursor
    // still carries a size, here 25.
    ConsoleCursor cursor;
    const char* what;
  } kCases[] = {
      {0x0607, {true, 25}, "the colour adapter's overtype shape: an underline"},
      {0x0B0C, {true, 25}, "the monochrome adapter's: an underline"},
      {0x0407, {true, 100}, "four lines: the insert shape, a block"},
      {0x0007, {true, 100}, "the whole cell"},
      {0x0507, {true, 25}, "three lines"},
      {0x2000, {false, 25}, "bit 5 of the start line hides it"},
      {0x2607, {false, 25}, "hidden whatever the lines"},
      {0x0706, {true, 25}, "start below end"},
  };
  for (const auto& c : kCases) EXPECT_EQ(ConsoleCursorOf(c.shape), c.cursor) << c.what;
}

TEST(ConsoleCellsTest, TheWindowIsTooSmallBelow80By24) {
  EXPECT_FALSE(ConsoleTooSmall(80, 25));
  EXPECT_FALSE(ConsoleTooSmall(80, 24));
  EXPECT_FALSE(ConsoleTooSmall(200, 60));
  EXPECT_TRUE(ConsoleTooSmall(79, 25));
  // Either dimension alone is enough to fail: the columns are right here and only the rows fall
  // short.
  EXPECT_TRUE(ConsoleTooSmall(80, 23));
  EXPECT_TRUE(ConsoleTooSmall(0, 0));
}

std::vector<uint8_t> Page(bool row25HasText) {
  // 25 rows of 80 cells, two bytes a cell: the character, then its attribute.
  std::vector<uint8_t> page(4000);
  for (std::size_t i = 0; i < page.size(); i += 2) {
    page[i] = ' ';
    page[i + 1] = 0x07;
  }
  // Row 25 begins at byte 2 * 24 * 80 = 3840, so this is the character byte of its third cell.
  if (row25HasText) page[2 * 24 * 80 + 4] = 'X';
  return page;
}

TEST(ConsoleCellsTest, TwentyFourRowsFollowTheCursorOntoRow25WhenItHoldsText) {
  const std::vector<uint8_t> blank = Page(false);
  const std::vector<uint8_t> text = Page(true);
  EXPECT_EQ(FirstRowShown(text.data(), text.size(), 25, 24), 0) << "25 rows show all";
  EXPECT_EQ(FirstRowShown(text.data(), text.size(), 40, 24), 0) << "more rows show all";
  EXPECT_EQ(FirstRowShown(blank.data(), blank.size(), 24, 24), 0) << "row 25 blank";
  EXPECT_EQ(FirstRowShown(text.data(), text.size(), 24, 23), 0) << "the cursor elsewhere";
  // The third argument is the window's rows and the fourth the cursor's row from 0, so 24 is row
  // 25. The result 1 gives up the top row to show it.
  EXPECT_EQ(FirstRowShown(text.data(), text.size(), 24, 24), 1);
  // The length stops at byte 3840, just before row 25, so the text there must not be read although
  // the buffer holds it.
  EXPECT_EQ(FirstRowShown(text.data(), 2 * 24 * 80, 24, 24), 0) << "row 25 beyond the memory";
}

TEST(ConsoleCellsTest, TheNoticeWrapsAtBlanksAndFitsTheWindow) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(TooSmallNoticeLines(79, 25),
            (Lines{"Please enlarge the terminal to 80 x 24 or more.",
                   "Until then, keys are refused with a bell; F10 quits."}));
  // The first line is exactly 30 characters, so a line may fill the whole width. The second
  // sentence starts a line of its own.
  EXPECT_EQ(TooSmallNoticeLines(30, 10),
            (Lines{"Please enlarge the terminal to", "80 x 24 or more.",
                   "Until then, keys are refused", "with a bell; F10 quits."}));
  EXPECT_EQ(TooSmallNoticeLines(30, 3), (Lines{"Please enlarge the terminal to", "80 x 24 or more.",
                                               "Until then, keys are refused"}));
  EXPECT_EQ(TooSmallNoticeLines(8, 2), (Lines{"Please", "enlarge"}));
  // A word longer than the width is cut into pieces, and the next word does not join the leftover
  // "se" because it would not fit whole.
  EXPECT_EQ(TooSmallNoticeLines(4, 3), (Lines{"Plea", "se", "enla"})) << "long words cut";
  EXPECT_TRUE(TooSmallNoticeLines(0, 5).empty());
  EXPECT_TRUE(TooSmallNoticeLines(40, 0).empty());
  for (int columns = 1; columns < 80; ++columns) {
    for (std::string_view line : TooSmallNoticeLines(columns, 50)) {
      EXPECT_LE(static_cast<int>(line.size()), columns);
      EXPECT_FALSE(line.empty());
      // The blank at which a line breaks belongs to neither line.
      EXPECT_NE(line.front(), ' ');
    }
  }
}

}  // namespace
}  // namespace quirefold
