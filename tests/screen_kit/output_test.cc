/*
 * Checks the screen output routines by calling them against a scripted machine, then reading back
 * its video memory, attributes, cursor and count of retrace waits. The routines take no machine
 * argument: they act on the one last given to SetMachine, which the ShownText test switches back
 * and forth and has to put back at its end. Rows and columns count from 1, while offsets into
 * video memory count bytes from 0, two to a cell, character before attribute. Wait counts are
 * compared with a count read earlier in the same test, so what was drawn before that doesn't
 * matter.
 */
#include "screen_kit/output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "test_util.h"

namespace quirefold {
namespace {

using testing::ScriptedMachine;

class OutputTest : public testing::MachineTest {
 protected:
  // Reads by raw offset, so a test can look at a page other than the one displayed.
  uint8_t ColourByte(uint32_t offset) const { return machine.ReadVideo(kColourSegment, offset); }
};

// Columns 78 to 80 take "ABC", the remaining two characters land in row 2, and the cell after them
// stays blank.
TEST_F(OutputTest, PrintAtRunsOnPastColumn80IntoTheNextRow) {
  PrintAt("ABCDE", 1, 78, 0x1F, 0, 0);
  EXPECT_EQ(machine.RowText(1, 78, 80), "ABC");
  EXPECT_EQ(machine.RowText(2, 1, 2), "DE");
  EXPECT_EQ(machine.AttrAt(2, 2), 0x1F);
  EXPECT_EQ(machine.CharAt(2, 3), ' ');
}

// 257 - 1 = 256, whose low eight bits are 0, so the text lands in row 1.
TEST_F(OutputTest, PrintAtCountsOnlyTheLowEightBitsOfRowMinusOne) {
  PrintAt("X", 257, 3, 0x07, 0, 0);
  EXPECT_EQ(machine.CharAt(1, 3), 'X');
}

TEST_F(OutputTest, PrintAtStoresControlBytesAsCellsAndLeavesTheCursor) {
  machine.SetCursorPosition(0, 4, 4);
  const std::vector<uint8_t> before = machine.ScreenCells();
  PrintAt("", 3, 3, 0x4E, 0, 0);
  EXPECT_EQ(machine.ScreenCells(), before);  // an empty text writes nothing
  // The length is given because the text ends in a zero byte, which a plain C string would drop.
  PrintAt(Text("\x07\x0A\x0D\x00", 4), 3, 3, 0x4E, 0, 0);
  EXPECT_EQ(machine.RowText(3, 3, 6), Text("\x07\x0A\x0D\x00", 4));
  EXPECT_EQ(machine.bios.cursorPosition[0], 0x0404);
}

TEST_F(OutputTest, PrintAtWaitsPerCellUnlessNoWaitAndWritesTheGivenPage) {
  const uint64_t waits = machine.RetraceWaits();
  PrintAt("abc", 1, 1, 0x07, 2, 0);
  EXPECT_EQ(machine.RetraceWaits(), waits + 3);
  // Page 2 starts 2 * 4096 bytes into the colour segment.
  EXPECT_EQ(ColourByte(2 * 4096), 'a');
  PrintAt("abc", 1, 1, 0x07, 0, 1);
  EXPECT_EQ(machine.RetraceWaits(), waits + 3);
}

// ShownText against ShowText on a twin machine: after Show and after each Change, both
// adapters' memories and the retrace waits are exactly what ShowText of the same bytes at the
// same place leaves, on either adapter, for a text that runs on into the next row or past the
// adapter's memory, for changes beyond the text shown, and once the column count or the adapter
// has changed.
TEST_F(OutputTest, ShownTextChangesCellsExactlyAsShowTextDoes) {
  // The last two cases start just short of a memory's end: 2 * (25 * 80 + 45) = 4090, three cells
  // before 4096, and 2 * (204 * 80 + 59) = 32758, five cells before 32768.
  const struct {
    const char* what;
    bool mono;
    int16_t row, column;
    std::string text;
  } cases[] = {
      {"colour", false, 10, 17, " 1234"},
      {"monochrome", true, 10, 17, " 1234"},
      {"into the next row", false, 1, 78, "abcdef"},
      {"row 257 is row 1", false, 257, 3, "xyz"},
      {"past the monochrome memory", true, 26, 46, "abcdefgh"},
      {"past the colour memory", false, 205, 60, "abcdefgh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedMachine shown(*hostFiles), twin(*hostFiles);
    shown.ConfigureAdapter(c.mono);
    twin.ConfigureAdapter(c.mono);
    ShownText text;
    const auto same = [&](const std::string& step) {
      // Both segments are compared whole, so a stray write into the other adapter's memory shows
      // up too.
      for (const uint16_t segment : {kColourSegment, kMonoSegment}) {
        const std::size_t size = shown.VideoSize(segment);
        const uint8_t* a = shown.VideoBytes(segment);
        const uint8_t* b = twin.VideoBytes(segment);
        EXPECT_TRUE(std::equal(a, a + size, b)) << step << ", segment " << std::hex << segment;
      }
      EXPECT_EQ(shown.RetraceWaits(), twin.RetraceWaits()) << step;
    };
    // `from` counts cells from 0, so the twin draws at column + from: 1 into a text at column 17
    // is column 18. For the text at column 78 this goes past 80, and ShowText must run on into the
    // next row.
    const auto change = [&](std::size_t from, std::string_view bytes) {
      SetMachine(&shown);
      text.Change(from, bytes);
      SetMachine(&twin);
      ShowText(c.row, static_cast<int16_t>(c.column + static_cast<int>(from)), 15, 1, bytes);
      same("change at " + std::to_string(from) + " to \"" + std::string(bytes) + "\"");
    };
    const auto changeLast = [&](char byte) {
      SetMachine(&shown);
      text.ChangeLast(byte);
      SetMachine(&twin);
      const int last = static_cast<int>(c.text.size()) - 1;
      ShowText(c.row, static_cast<int16_t>(c.column + last), 15, 1, std::string(1, byte));
      same(std::string("last cell to ") + byte);
    };
    // Show comes first, since the changes that follow give no place of their own and rely on the
    // one it was given.
    SetMachine(&shown);
    text.Show(c.row, c.column, 15, 1, c.text);
    SetMachine(&twin);
    ShowText(c.row, c.column, 15, 1, c.text);
    same("show");
    const std::size_t end = c.text.size();
    change(1, "9");
    changeLast('Q');
    change(0, std::string(c.text.rbegin(), c.text.rend()));
    // With five characters this starts at cell 3, so two cells fall inside the text and two after
    // it.
    change(end - 2, "ZZZZ");  // beyond the text shown
    change(end, "R");
    // There is no new Show after this or after the adapter switch, so a position kept from the
    // first Show must not outlive either change.
    for (ScriptedMachine* m : {&shown, &twin}) m->bios.columns = 40;
    change(1, "kk");
    changeLast('m');
    for (ScriptedMachine* m : {&shown, &twin}) {
      m->bios.columns = 80;
      m->ConfigureAdapter(!c.mono);
    }
    change(1, "pp");
    changeLast('w');
  }
  // The loop's machines no longer exist here, so the fixture's own must be current again.
  SetMachine(&machine);
}

TEST_F(OutputTest, FillRectRecoloursWithoutTouchingCharacters) {
  PrintAt("ABC", 5, 10, 0x07, 0, 0);
  FillRect(5, 10, 6, 12, 0x4E, 0, 0);
  EXPECT_EQ(machine.RowText(5, 10, 12), "ABC");
  for (int row : {5, 6}) {
    for (int column : {10, 11, 12}) EXPECT_EQ(machine.AttrAt(row, column), 0x4E);
  }
  // The corners are inclusive; these two cells lie just right of and just below the rectangle.
  EXPECT_EQ(machine.AttrAt(5, 13), 0x07);
  EXPECT_EQ(machine.AttrAt(7, 10), 0x07);
}

TEST_F(OutputTest, FillRectLooksOnlyAtTheLowByteOfNoWait) {
  uint64_t waits = machine.RetraceWaits();
  FillRect(1, 1, 1, 4, 0x70, 0, 256);  // low byte 0: waits
  EXPECT_EQ(machine.RetraceWaits(), waits + 4);
  waits = machine.RetraceWaits();
  FillRect(1, 1, 1, 4, 0x70, 0, 1);
  EXPECT_EQ(machine.RetraceWaits(), waits);
}

TEST_F(OutputTest, SaveAndRestoreGiveBackTheExactCellsAfterOverwriting) {
  // Each row gets its own letter and its own attribute, so a row restored to the wrong place would
  // be noticed.
  for (int16_t row = 12; row <= 18; ++row)
    PrintAt(Text(43, static_cast<char>('a' + row)), row, 19, row, 0, 0);
  std::vector<uint8_t> buffer(2 * 7 * 43);
  const std::vector<uint8_t> before = machine.ScreenCells();
  SaveRect(buffer, 12, 19, 18, 61, 0, 0);
  EXPECT_EQ(buffer[0], 'a' + 12);
  EXPECT_EQ(buffer[1], 12);
  FillRect(12, 19, 18, 61, 0x4E, 0, 0);
  // FillRect changed attributes only; this overwrites characters as well, so both bytes of a cell
  // need restoring.
  PrintAt(Text(43, '#'), 15, 19, 0x4E, 0, 0);
  RestoreRect(buffer, 12, 19, 18, 61, 0, 0);
  EXPECT_EQ(machine.ScreenCells(), before);
}

TEST_F(OutputTest, OneByOneRectangleSavesTwoBytes) {
  PrintAt("Q", 7, 7, 0x2A, 0, 0);
  std::vector<uint8_t> buffer(4, 0xEE);
  SaveRect(buffer, 7, 7, 7, 7, 0, 0);
  EXPECT_EQ(buffer, (std::vector<uint8_t>{'Q', 0x2A, 0xEE, 0xEE}));
}

TEST_F(OutputTest, SmallBufferGetsOnlyWhatFits) {
  std::vector<uint8_t> buffer(6, 0xEE);
  SaveRect(std::span(buffer).first(4), 1, 1, 2, 2, 0, 0);  // needs 8 bytes
  // The third cell's character would land here if the span's length were ignored.
  EXPECT_EQ(buffer[4], 0xEE);
}

TEST_F(OutputTest, MonochromeAdapterIgnoresThePageAndNeverWaits) {
  machine.ConfigureAdapter(/*monochrome=*/true);
  const uint64_t waits = machine.RetraceWaits();
  PrintAt("mono", 2, 1, 0x07, 3, 0);
  FillRect(2, 1, 2, 4, 0x70, 3, 0);
  std::vector<uint8_t> buffer(8);
  SaveRect(buffer, 2, 1, 2, 4, 3, 0);
  EXPECT_EQ(machine.RetraceWaits(), waits);
  EXPECT_EQ(machine.RowText(2, 1, 4), "mono");
  EXPECT_EQ(machine.AttrAt(2, 1), 0x70);
  EXPECT_EQ(buffer[0], 'm');
  // Offset 160 is row 2, column 1 of the first page, although page 3 was asked for.
  EXPECT_EQ(machine.ReadVideo(kMonoSegment, 160), 'm');
}

TEST_F(OutputTest, AdapterTestsCompareDifferentPorts) {
  // A port that is neither: PrintAt takes it as colour, the rectangles as monochrome.
  machine.bios.crtPort = 0x3C4;
  PrintAt("c", 1, 1, 0x07, 0, 1);
  FillRect(1, 1, 1, 1, 0x70, 0, 1);
  EXPECT_EQ(machine.ReadVideo(kColourSegment, 0), 'c');
  EXPECT_EQ(machine.ReadVideo(kColourSegment, 1), 0x07);
  EXPECT_EQ(machine.ReadVideo(kMonoSegment, 1), 0x70);
}

TEST_F(OutputTest, ReplaceAttrRecoloursMatchingCellsAndAlwaysWaits) {
  machine.ConfigureAdapter(/*monochrome=*/true);
  PrintAt("xy", 1, 1, 0x70, 0, 0);
  const uint64_t waits = machine.RetraceWaits();
  ReplaceAttr(0x70, 0x0F);
  EXPECT_EQ(machine.AttrAt(1, 1), 0x0F);
  EXPECT_EQ(machine.AttrAt(1, 2), 0x0F);
  EXPECT_EQ(machine.AttrAt(1, 3), 0x07);
  // One wait for each of the 80 * 25 cells, and one more for each of the two recoloured, even on
  // the monochrome adapter.
  EXPECT_EQ(machine.RetraceWaits(), waits + 2000 + 2);
}

}  // namespace
}  // namespace quirefold
