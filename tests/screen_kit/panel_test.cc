/*
 * Checks DrawPanel by the screen it leaves behind: borders, title, shadow, opening frames and the
 * options written back to the request. The fixture installs a FrameRecorder as the machine, so
 * drawing lands in video memory the tests can read, and each frame shown is kept as a copy. A
 * typical test fills the screen, builds a request, draws it, then compares characters and
 * attributes with the filled background. Requests give the interior in 1-based rows and columns;
 * the border lies one cell outside it. The attribute of the last shadow outlives a draw, so the
 * shadow test resets it for each case.
 */
#include "screen_kit/panel.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "screen_kit/attr.h"
#include "test_util.h"

namespace quirefold {
namespace {

using testing::ScriptedMachine;

// A drawing that shows frame after frame without end.
struct EndlessFrames : std::runtime_error {
  EndlessFrames() : std::runtime_error("the panel's frames never reach their target") {}
};

// A headless machine that keeps a copy of the screen each time a frame is to be shown. A panel
// opens on the 80 x 25 screen in fewer than 20 frames; far more than that would never end, and the
// drawing is stopped instead of hanging the test.
class FrameRecorder : public ScriptedMachine {
 public:
  using ScriptedMachine::ScriptedMachine;
  // The copy is taken before the count is checked: the 1001st frame is stored and then ends the
  // drawing with the exception.
  void ShowFrame() override {
    frames.push_back(ScreenCells());
    if (frames.size() > 1000) throw EndlessFrames();
  }
  std::vector<std::vector<uint8_t>> frames;
};

// Cells are stored row by row, two bytes each, character first. Row 13, column 37 gives 2 * (12 *
// 80 + 36) = 1992, with the attribute at 1993. Rows and columns start at 1 and must lie on the 80
// x 25 screen.
uint8_t CharIn(const std::vector<uint8_t>& cells, int row, int column) {
  return cells[static_cast<std::size_t>(2 * ((row - 1) * 80 + column - 1))];
}
uint8_t AttrIn(const std::vector<uint8_t>& cells, int row, int column) {
  return cells[static_cast<std::size_t>(2 * ((row - 1) * 80 + column - 1) + 1)];
}

class PanelTest : public testing::MachineTest {
 protected:
  // hostFiles belongs to the base class, which is built before the members, so it exists when the
  // recorder needs it.
  PanelTest() : recorder(*hostFiles) { SetMachine(&recorder); }

  // Every cell becomes 'x' in light grey, so that what a panel touches shows.
  void FillScreen() {
    // 2000 cells are 80 x 25; a cell's character is at the even offset, its attribute at the odd
    // one after it.
    for (uint32_t cell = 0; cell < 2000; ++cell) {
      recorder.WriteVideo(kColourSegment, 2 * cell, 'x');
      recorder.WriteVideo(kColourSegment, 2 * cell + 1, 0x07);
    }
  }

  // Yellow on red is attribute 0x4E, which no filled cell (0x07) has, so painted cells can be told
  // by attribute alone. Fields not set here keep PanelRequest's defaults.
  static PanelRequest Request(int16_t top, int16_t left, int16_t bottom, int16_t right,
                              int16_t style) {
    PanelRequest r;
    r.top = top;
    r.left = left;
    r.bottom = bottom;
    r.right = right;
    r.style = style;
    r.fg = colour::kYellow;
    r.bg = colour::kRed;
    // With -1 the title has no colour of its own and takes the border's.
    r.titleFg = -1;
    return r;
  }

  // The cells of rows top..bottom x columns left..right that differ from the filled screen must
  // be exactly the panel's outer rectangle (its border included).
  void ExpectPaintedArea(const std::vector<uint8_t>& cells, int top, int left, int bottom,
                         int right) {
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        const bool inside = row >= top && row <= bottom && column >= left && column <= right;
        // The assertion leaves only this helper, at the first wrong cell, so a misplaced panel
        // gives one failure instead of hundreds; the calling test goes on.
        ASSERT_EQ(AttrIn(cells, row, column), inside ? 0x4E : 0x07)
            << "row " << row << " column " << column;
      }
    }
  }

  FrameRecorder recorder;
};

// Styles 1 to 4 keep their number; 7 and -1 draw as style 0 and are written back as 0. Style 0
// still paints its border, as blanks in the panel's colours, so the painted area is the same for
// every style: interior 5..7 x 10..14, outer 4..8 x 9..15.
TEST_F(PanelTest, BorderStyles) {
  struct Style {
    int16_t style;
    int16_t styleAfter;
    std::string chars;  // top-left, top, top-right, left, right, bottom-left, bottom, bottom-right
  };
  const Style styles[] = {
      {0, 0, "\x20\x20\x20\x20\x20\x20\x20\x20"},  {1, 1, "\xDA\xC4\xBF\xB3\xB3\xC0\xC4\xD9"},
      {2, 2, "\xC9\xCD\xBB\xBA\xBA\xC8\xCD\xBC"},  {3, 3, "\xD6\xC4\xB7\xBA\xBA\xD3\xC4\xBD"},
      {4, 4, "\xD5\xCD\xB8\xB3\xB3\xD4\xCD\xBE"},  {7, 0, "\x20\x20\x20\x20\x20\x20\x20\x20"},
      {-1, 0, "\x20\x20\x20\x20\x20\x20\x20\x20"},
  };
  for (const Style& s : styles) {
    SCOPED_TRACE(s.style);
    FillScreen();
    // Set anew for each style, so that the cursor found hidden below was hidden by this draw and
    // not by the one before.
    recorder.bios.cursorShape = 0x0607;
    PanelRequest r = Request(5, 10, 7, 14, s.style);
    DrawPanel(r);
    EXPECT_EQ(r.style, s.styleAfter);
    auto c = [&](int i) { return s.chars[static_cast<std::size_t>(i)]; };
    const std::string blanks(5, ' ');
    // The first character is made a string so that + joins text; two plain chars would be added as
    // numbers.
    EXPECT_EQ(recorder.RowText(4, 9, 15), std::string(1, c(0)) + std::string(5, c(1)) + c(2));
    for (int row = 5; row <= 7; ++row) {
      EXPECT_EQ(recorder.RowText(row, 9, 15), std::string(1, c(3)) + blanks + c(4));
    }
    EXPECT_EQ(recorder.RowText(8, 9, 15), std::string(1, c(5)) + std::string(5, c(6)) + c(7));
    ExpectPaintedArea(recorder.ScreenCells(), 4, 9, 8, 15);
    EXPECT_FALSE(recorder.CursorVisible());
  }
}

// An interior whose end is one before its start is empty, but the border is still drawn whole:
// columns 10..9 leave the sides touching at 9 and 10, and rows 5..4 leave the top line directly
// above the bottom one.
TEST_F(PanelTest, EmptyInteriors) {
  FillScreen();
  PanelRequest narrow = Request(5, 10, 6, 9, 1);  // width 0
  DrawPanel(narrow);
  EXPECT_EQ(recorder.RowText(4, 9, 10), "\xDA\xBF");
  EXPECT_EQ(recorder.RowText(5, 9, 10), "\xB3\xB3");
  EXPECT_EQ(recorder.RowText(6, 9, 10), "\xB3\xB3");
  EXPECT_EQ(recorder.RowText(7, 9, 10), "\xC0\xD9");
  ExpectPaintedArea(recorder.ScreenCells(), 4, 9, 7, 10);

  FillScreen();
  PanelRequest flat = Request(5, 10, 4, 12, 2);  // height 0
  DrawPanel(flat);
  EXPECT_EQ(recorder.RowText(4, 9, 13), "\xC9\xCD\xCD\xCD\xBB");
  EXPECT_EQ(recorder.RowText(5, 9, 13), "\xC8\xCD\xCD\xCD\xBC");
  ExpectPaintedArea(recorder.ScreenCells(), 4, 9, 5, 13);
}

// The brackets and at least one border character must fit beside the title. In an interior of 10,
// seven letters take 9 cells and leave one; eight would take all 10, so the plain border is drawn.
TEST_F(PanelTest, TitleSetInOnlyWhenItFits) {
  struct Case {
    const char* name;
    std::string title;
    int16_t titleFg;
    std::string topLine;  // columns 9 to 20 (interior width 10)
    uint8_t titleAttr;
  };
  const std::string corner = "\xDA", line = "\xC4", end = "\xBF";
  const Case cases[] = {
      {"length w - 3 is set in", "ABCDEFG", -1, corner + "[ABCDEFG]" + line + end, 0x4E},
      {"own colour", "ABCDEFG", colour::kWhite, corner + "[ABCDEFG]" + line + end, 0x4F},
      {"short title", "A", colour::kBlue, corner + "[A]" + std::string(7, '\xC4') + end, 0x41},
      {"length w - 2 is left out", "ABCDEFGH", colour::kWhite,
       corner + std::string(10, '\xC4') + end, 0x4E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillScreen();
    PanelRequest r = Request(5, 10, 6, 19, 1);
    r.title = c.title;
    r.titleFg = c.titleFg;
    DrawPanel(r);
    EXPECT_EQ(recorder.RowText(4, 9, 20), c.topLine);
    // The title is cleared even when it was too long to be shown.
    EXPECT_EQ(r.title, "");
    EXPECT_EQ(recorder.AttrAt(4, 10), 0x4E) << "the bracket keeps the border colour";
    EXPECT_EQ(recorder.AttrAt(4, 11), c.titleAttr);
    // This is the title's last letter: column 17 for seven letters. For the title left out it is
    // column 18, plain border, hence 0x4E in that case.
    EXPECT_EQ(recorder.AttrAt(4, 10 + static_cast<int>(c.title.size())), c.titleAttr);
    EXPECT_EQ(recorder.AttrAt(4, 20), 0x4E);
  }
}

// A shadow of -1 is black and -2 dark grey; the other negative values used here repeat the
// attribute of the last shadow. A positive value is itself the attribute and also puts shade
// characters in the strips; repeating it later carries on the attribute but leaves the old
// characters.
TEST_F(PanelTest, Shadows) {
  struct Case {
    const char* name;
    std::vector<int16_t> shadows;  // drawn one after another on a fresh screen each
    uint8_t wantAttr;              // of the shadow strips after the last one
    bool shaded;                   // the strips hold shade characters instead of the old ones
  };
  const Case cases[] = {
      {"black", {-1}, 0x00, false},
      {"dark grey", {-2}, 0x08, false},
      {"last attribute before any shadow", {-5}, 0x00, false},
      {"last attribute after dark grey", {-2, -5}, 0x08, false},
      {"black after dark grey", {-2, -1, -3}, 0x00, false},
      {"shade characters", {0x70}, 0x70, true},
      {"shade attribute carried on", {0x70, -9}, 0x70, false},
  };
  // The prompt panel's geometry: shadow on columns 2-3 of rows 8-12 and row 13, columns 2-74.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The remembered attribute would otherwise leak from one case into the next, and the case that
    // expects black before any shadow would depend on the order of the table.
    ResetPanelState();
    for (int16_t shadow : c.shadows) {
      FillScreen();
      PanelRequest r = Request(8, 5, 11, 75, 1);
      r.shadow = shadow;
      DrawPanel(r);
      EXPECT_EQ(r.shadow, 0);
    }
    EXPECT_EQ(LastShadowAttr(), c.wantAttr);
    for (int row = 7; row <= 14; ++row) {
      for (int column = 1; column <= 77; ++column) {
        // The shadow is the outer rectangle, rows 7..12 and columns 4..76, moved one row down and
        // two columns left; only what the panel does not cover is seen.
        const bool inShadow = (row >= 8 && row <= 12 && (column == 2 || column == 3)) ||
                              (row == 13 && column >= 2 && column <= 74);
        // No lower row limit is needed, as the loop starts at the panel's top border, row 7.
        const bool inPanel = row <= 12 && column >= 4 && column <= 76;
        if (inPanel) continue;
        SCOPED_TRACE(::testing::Message() << "row " << row << " column " << column);
        EXPECT_EQ(recorder.AttrAt(row, column), inShadow ? c.wantAttr : 0x07);
        EXPECT_EQ(recorder.CharAt(row, column), inShadow && c.shaded ? 176 : 'x');
      }
    }
  }
}

// Options meant for one draw are reset in the caller's request, while position and colours stay,
// so the same request can redraw the panel plainly. Style 9 is unknown and comes back as 0.
TEST_F(PanelTest, OneShotOptionsAreWrittenBack) {
  FillScreen();
  PanelRequest r = Request(10, 10, 12, 30, 9);
  r.explode = -1;
  r.shadow = -2;
  r.title = "T";
  r.page = 0;
  DrawPanel(r);
  EXPECT_EQ(r.style, 0);
  EXPECT_EQ(r.explode, 0);
  EXPECT_EQ(r.shadow, 0);
  EXPECT_EQ(r.title, "");
  EXPECT_EQ(r.top, 10);
  EXPECT_EQ(r.right, 30);
  EXPECT_EQ(r.fg, colour::kYellow);
  EXPECT_EQ(r.titleFg, -1);
  // The outer rectangle is rows 9..13, columns 9..31, so row 13, column 7 is in the left shadow
  // strip.
  EXPECT_EQ(recorder.AttrAt(13, 7), 0x08);

  // Drawn again from the same request: no shadow, no title, no animation.
  FillScreen();
  recorder.frames.clear();
  DrawPanel(r);
  EXPECT_EQ(recorder.AttrAt(13, 7), 0x07);
  // The title's opening bracket would stand here; style 0 leaves a blank border.
  EXPECT_EQ(recorder.CharAt(9, 10), ' ');
  EXPECT_TRUE(recorder.frames.empty());
}

// The interior opens from its centre, row 15 and column 40, by one row and three columns to each
// side per frame, and stops at the target. The columns go 37..43, 34..46 and so on to 22..58; the
// seventh step would reach 19..61 and is held at 20..60. The rows are full from the second frame
// on.
TEST_F(PanelTest, ErrorBoxOpensInSevenFrames) {
  struct Interior {
    int top, left, bottom, right;
  };
  const Interior frames[] = {{14, 37, 16, 43}, {13, 34, 17, 46}, {13, 31, 17, 49}, {13, 28, 17, 52},
                             {13, 25, 17, 55}, {13, 22, 17, 58}, {13, 20, 17, 60}};
  FillScreen();
  PanelRequest r = Request(13, 20, 17, 60, 2);
  r.explode = -1;
  DrawPanel(r);
  // Asserted, because the loop below indexes the recorded frames.
  ASSERT_EQ(recorder.frames.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i + 1);
    const Interior& f = frames[i];
    const std::vector<uint8_t>& cells = recorder.frames[i];
    ExpectPaintedArea(cells, f.top - 1, f.left - 1, f.bottom + 1, f.right + 1);
    EXPECT_EQ(CharIn(cells, f.top - 1, f.left - 1), 0xC9);
    EXPECT_EQ(CharIn(cells, f.top - 1, f.right + 1), 0xBB);
    EXPECT_EQ(CharIn(cells, f.bottom + 1, f.left - 1), 0xC8);
    EXPECT_EQ(CharIn(cells, f.bottom + 1, f.right + 1), 0xBC);
    EXPECT_EQ(CharIn(cells, f.top, f.left), ' ');
    EXPECT_EQ(CharIn(cells, f.top, f.left - 1), 0xBA);
  }
  // Nothing more may be drawn once the last frame has been shown.
  EXPECT_EQ(recorder.ScreenCells(), recorder.frames.back());
  EXPECT_EQ(r.explode, 0);
}

// Ten letters, two brackets and one spare cell make 13, exactly the width of the second frame
// (34..46).
TEST_F(PanelTest, OpeningFramesShowTheTitleOnceItFits) {
  FillScreen();
  PanelRequest r = Request(13, 20, 17, 60, 2);
  r.explode = -1;
  r.title = "0123456789";  // needs an interior of 13: not in the first frame (7)
  r.titleFg = colour::kWhite;
  DrawPanel(r);
  ASSERT_EQ(recorder.frames.size(), 7u);
  // The first frame's interior starts at row 14, so its top border is row 13; it shows the line
  // where the bracket would be.
  EXPECT_EQ(CharIn(recorder.frames[0], 13, 37), 0xCD);
  const int lefts[] = {37, 34, 31, 28, 25, 22, 20};
  for (std::size_t i = 1; i < 7; ++i) {
    SCOPED_TRACE(i + 1);
    const int left = lefts[i];
    EXPECT_EQ(CharIn(recorder.frames[i], 12, left), '[');
    EXPECT_EQ(CharIn(recorder.frames[i], 12, left + 1), '0');
    EXPECT_EQ(CharIn(recorder.frames[i], 12, left + 11), ']');
    EXPECT_EQ(AttrIn(recorder.frames[i], 12, left + 1), 0x4F);
    EXPECT_EQ(AttrIn(recorder.frames[i], 12, left + 10), 0x4F);
    EXPECT_EQ(AttrIn(recorder.frames[i], 12, left + 11), 0x4E);
  }
}

TEST_F(PanelTest, OneCellPanelOpensInOneFrame) {
  FillScreen();
  PanelRequest r = Request(10, 10, 10, 10, 1);
  r.explode = -1;
  DrawPanel(r);
  EXPECT_EQ(recorder.frames.size(), 1u);
  EXPECT_EQ(recorder.RowText(9, 9, 11), "\xDA\xC4\xBF");
  EXPECT_EQ(recorder.RowText(10, 9, 11), "\xB3 \xB3");
  EXPECT_EQ(recorder.RowText(11, 9, 11), "\xC0\xC4\xD9");
}

TEST_F(PanelTest, ACheckPointBeforeEachPanelLine) {
  PanelRequest r = Request(5, 10, 9, 20, 1);  // 5 interior rows, 7 lines
  // The counter runs on from the setup, so only the difference belongs to this draw.
  uint64_t before = recorder.CheckPoints();
  DrawPanel(r);
  EXPECT_EQ(recorder.CheckPoints() - before, 7u);
}

// Bottom lies above top and right before left, so a growing frame could miss its target for ever.
// The recorder's limit turns that into an exception, and the test fails instead of hanging.
TEST_F(PanelTest, AnInsideOutRequestStillEnds) {
  PanelRequest r = Request(10, 10, 5, 2, 1);
  r.explode = -1;
  EXPECT_NO_THROW(DrawPanel(r));
  EXPECT_EQ(r.explode, 0);
}

}  // namespace
}  // namespace quirefold
