/*
 * Drives the line editor with scripted keys and checks the field, its length, the exit code, the
 * cursor, the bells and the screen afterwards. A table entry gives the starting field and the
 * keys; Keys spells the sequence, With holds the options that differ, and Run sets the machine up,
 * calls LineEdit and compares. Options, keyboard flags and queued keys live outside the call, so
 * they must be set before it, and the keys have to include one that ends the edit. Later tests
 * call LineEdit directly for widths, lengths, padding, cursor shapes and retrace waits.
 */
#include "screen_kit/line_edit.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "screen_kit/platform/pc_keys.h"
#include "test_util.h"

namespace quirefold {
namespace {

using testing::MachineTest;

// A key sequence written as keys and runs of typed characters.
std::vector<Key> Keys(std::initializer_list<std::variant<Key, std::string_view>> parts) {
  // A part is either one key or a run of characters, so "ab" followed by kEnter becomes three
  // keys. The cast to uint8_t keeps a byte above 127 from turning negative where char is signed.
  std::vector<Key> keys;
  for (const auto& part : parts) {
    if (const Key* key = std::get_if<Key>(&part)) {
      keys.push_back(*key);
    } else {
      for (char c : std::get<std::string_view>(part)) {
        keys.push_back(KeyForCharacter(static_cast<uint8_t>(c)));
      }
    }
  }
  return keys;
}

const Key kCtrlQ = CtrlKey('q');
const Key kEnter = pc_key::kEnter;

constexpr int16_t kAll = char_class::kLetters | char_class::kDigits | char_class::kOtherPrintable |
                         char_class::kHigh | char_class::kSpace;
constexpr int16_t kNoHigh = 39;  // letters, digits, other printable, space

// The field starts at row 10, column 6 (as the path field does).
constexpr int kRow = 10;
constexpr int kColumn = 6;

// The options and arguments of one edit, as far as a case differs from the usual ones.
struct With {
  // The helpers below each return a changed copy, so a table entry can chain them on a temporary:
  // With().Insert().BellAtEnd() sets two options and leaves the other defaults.
  int16_t mask = kAll;
  bool mustFill = false;
  bool insert = false;
  bool otherKeysEnd = false;
  bool bellOnRefused = true;
  bool bellAtEnd = false;
  // Counted from 1: a value of 2 puts the cursor at P = 1, while 0 starts it at P = L, behind the
  // text.
  int16_t startColumn = 0;
  bool endWhenFull = false;
  int16_t caseMode = 0;
  bool tabEnds = false;

  // clang-format off
  With Mask(int16_t m) const { With w = *this; w.mask = m; return w; }
  With MustFill() const { With w = *this; w.mustFill = true; return w; }
  With Insert() const { With w = *this; w.insert = true; return w; }
  With OtherKeysEnd() const { With w = *this; w.otherKeysEnd = true; return w; }
  With NoBellOnRefused() const { With w = *this; w.bellOnRefused = false; return w; }
  With BellAtEnd() const { With w = *this; w.bellAtEnd = true; return w; }
  With StartColumn(int16_t n) const { With w = *this; w.startColumn = n; return w; }
  With EndWhenFull() const { With w = *this; w.endWhenFull = true; return w; }
  With Case(int16_t mode) const { With w = *this; w.caseMode = mode; return w; }
  With TabEnds() const { With w = *this; w.tabEnds = true; return w; }
  // clang-format on
};

// In the case names L is the used length and W the size of field, the number of cells the editor
// draws. The field is passed at its full width, so an empty one of five cells is five spaces with
// L = 0.
struct EditCase {
  const char* name;
  std::string field;
  int16_t length;
  std::vector<Key> keys;
  std::string wantField;
  int16_t wantLength;
  int16_t wantExit;
  int wantPos;  // the cursor index P at the end
  int wantBells = 0;
  With with = {};
};

class LineEditTest : public MachineTest {
 protected:
  void Run(const EditCase& c) {
    SCOPED_TRACE(c.name);
    // Options outlast an edit, so each case starts from the reset state and then sets its own.
    ResetEditOptions();
    const With& w = c.with;
    SetEditOptions("_", w.otherKeysEnd, w.bellOnRefused, w.bellAtEnd, 0);
    SetEditStart(w.startColumn, w.endWhenFull);
    SetEditCase(w.caseMode, w.tabEnds);
    machine.bios.keyboardFlags = w.insert ? kInsertFlag : 0;
    // This call counts rows and columns from 0, the checks below from 1.
    machine.SetCursorPosition(0, kRow - 1, kColumn - 1);
    // Keys are queued before the call because LineEdit does not return until one of them ends the
    // edit.
    for (const Key& key : c.keys) machine.Type(key);
    const int bellsBefore = machine.Bells();

    Text field = c.field;
    int16_t length = c.length;
    // No case expects 99, so an exit code left unwritten is noticed.
    int16_t exitCode = 99;
    LineEdit(field, length, w.mask, w.mustFill, 0x1F, exitCode);

    EXPECT_EQ(field, c.wantField);
    EXPECT_EQ(length, c.wantLength);
    EXPECT_EQ(exitCode, c.wantExit);
    EXPECT_EQ(machine.CursorRow(), kRow);
    EXPECT_EQ(machine.CursorColumn(), kColumn + c.wantPos);
    EXPECT_EQ(machine.Bells() - bellsBefore, c.wantBells);
    EXPECT_EQ(machine.StrokesLeft(), 0u) << "the edit ended before its last key";
    // The screen shows the text and the pad character after it, in the field's colour.
    const int width = static_cast<int>(c.field.size());
    const auto shownLength = static_cast<std::size_t>(c.wantLength);
    // Bytes that the field keeps past its length are not shown: field "ab de" with length 2
    // appears as "ab" and three pad characters.
    const std::string shown =
        c.wantField.substr(0, shownLength) + std::string(c.field.size() - shownLength, '_');
    EXPECT_EQ(machine.RowText(kRow, kColumn, kColumn + width - 1), shown);
    for (int i = 0; i < width; ++i) EXPECT_EQ(machine.AttrAt(kRow, kColumn + i), 0x1F);
  }
};

TEST_F(LineEditTest, TypingAndDeleting) {
  // A backspace at L = 3 in "abcde" puts a space at index 2 and leaves d and e where they are,
  // giving "ab de". A full field refuses an inserted character without a bell even when the end
  // bell is on, while typing at P = W does ring with it.
  const EditCase cases[] = {
      {"typed into an empty field", "     ", 0, Keys({"ab", kEnter}), "ab   ", 2, 13, 2},
      {"backspace at P = 0 is refused", "abc  ", 3,
       Keys({pc_key::kHome, pc_key::kBackspace, kEnter}), "abc  ", 3, 13, 0, 1},
      {"backspace at P = L deletes the last character", "abc  ", 3,
       Keys({pc_key::kBackspace, kEnter}), "ab   ", 2, 13, 2},
      {"ctrl-backspace acts as backspace", "abc  ", 3, Keys({pc_key::kCtrlBackspace, kEnter}),
       "ab   ", 2, 13, 2},
      {"bytes past the text are kept, a delete writes a space", "abcde", 3,
       Keys({pc_key::kBackspace, kEnter}), "ab de", 2, 13, 2},
      {"del at P = L does nothing", "abc  ", 3, Keys({pc_key::kDel, kEnter}), "abc  ", 3, 13, 3},
      {"del at P = 0 in a full field", "abc", 3, Keys({pc_key::kHome, pc_key::kDel, kEnter}), "bc ",
       2, 13, 0},
      {"ctrl-g acts as del", "abc", 3, Keys({pc_key::kHome, CtrlKey('g'), kEnter}), "bc ", 2, 13,
       0},
      {"insert in the middle", "abc  ", 3, Keys({pc_key::kHome, pc_key::kRight, "x", kEnter}),
       "axbc ", 4, 13, 2, 0, With().Insert()},
      {"insert into a full field drops silently", "abc", 3, Keys({pc_key::kHome, "x", kEnter}),
       "abc", 3, 13, 0, 0, With().Insert().BellAtEnd()},
      {"overtype at P < L = W replaces", "abc", 3, Keys({pc_key::kHome, "x", kEnter}), "xbc", 3, 13,
       1},
      {"overtype at P = L appends", "ab   ", 2, Keys({"c", kEnter}), "abc  ", 3, 13, 3},
      {"typing at P = W rings with bell at end", "abc", 3, Keys({"x", kEnter}), "abc", 3, 13, 3, 1,
       With().NoBellOnRefused().BellAtEnd()},
      {"typing at P = W is silent without bell at end", "abc", 3, Keys({"x", kEnter}), "abc", 3, 13,
       3, 0},
      {"ctrl-end clears to the end", "abcde", 5,
       Keys({pc_key::kHome, pc_key::kRight, pc_key::kCtrlEnd, kEnter}), "a    ", 1, 13, 1},
      {"ctrl-q ctrl-y clears to the end", "abcde", 5,
       Keys({pc_key::kHome, pc_key::kRight, kCtrlQ, CtrlKey('y'), kEnter}), "a    ", 1, 13, 1},
      {"ctrl-y alone is refused", "abcde", 5, Keys({pc_key::kHome, CtrlKey('y'), kEnter}), "abcde",
       5, 13, 0, 1},
      {"ctrl-v switches to insert", "abc  ", 3, Keys({pc_key::kHome, CtrlKey('v'), "x", kEnter}),
       "xabc ", 4, 13, 1},
      {"start column 2 starts at P = 1", "abc", 3, Keys({"x", kEnter}), "axc", 3, 13, 2, 0,
       With().StartColumn(2)},
      {"upper-case forcing", "   ", 0, Keys({"aZ", kEnter}), "AZ ", 2, 13, 2, 0, With().Case(1)},
      {"lower-case forcing", "   ", 0, Keys({"aZ", kEnter}), "az ", 2, 13, 2, 0, With().Case(-1)},
  };
  for (const EditCase& c : cases) Run(c);
}

TEST_F(LineEditTest, CharacterClasses) {
  const std::string high(1, static_cast<char>(130));
  // Unless the mask's low byte is 0, a character outside the mask rings once and is dropped: with
  // digits only, "a-1" rings twice and leaves 1. With a low byte of 0, which 0x100 has as well,
  // characters vanish in silence. Ctrl-B, Ctrl-T and Ctrl-Z have no editing meaning and ring even
  // under the full mask.
  const EditCase cases[] = {
      {"mask 39 refuses 128-255", "   ", 0, Keys({Key{130, 0}, "a1 ", kEnter}), "a1 ", 3, 13, 3, 1,
       With().Mask(kNoHigh)},
      {"mask 39 refuses 128 and 255, the ends of the high codes", "   ", 0,
       Keys({Key{128, 0}, Key{255, 0}, "a", kEnter}), "a  ", 1, 13, 1, 2, With().Mask(kNoHigh)},
      {"mask 16 takes 128-255 only", "   ", 0, Keys({Key{130, 0}, "a", kEnter}), high + "  ", 1, 13,
       1, 1, With().Mask(char_class::kHigh)},
      {"digits only", "   ", 0, Keys({"a-1", kEnter}), "1  ", 1, 13, 1, 2,
       With().Mask(char_class::kDigits)},
      {"other printable", "   ", 0, Keys({"-a ", kEnter}), "-  ", 1, 13, 1, 2,
       With().Mask(char_class::kOtherPrintable)},
      {"mask 0 drops every character without a bell", "   ", 0, Keys({"a1", kEnter}), "   ", 0, 13,
       0, 0, With().Mask(0)},
      {"only the low byte of the mask counts", "   ", 0, Keys({"a1", kEnter}), "   ", 0, 13, 0, 0,
       With().Mask(0x100)},
      {"refused control codes", "   ", 0, Keys({CtrlKey('b'), CtrlKey('t'), CtrlKey('z'), kEnter}),
       "   ", 0, 13, 0, 3},
  };
  for (const EditCase& c : cases) Run(c);
}

TEST_F(LineEditTest, CursorMoves) {
  // The prefix case starts at P = 3: Left uses up the Ctrl-Q and moves to 2, then Ctrl-S is a
  // plain left to 1, not home. Word moves land on the first character after a space, or on 0 or L
  // when there is no further word: in "ab cd" word left goes from 5 to 3 and then to 0.
  const EditCase cases[] = {
      {"left at 0 and right at L ring no bell", "abc  ", 3,
       Keys({pc_key::kHome, pc_key::kLeft, pc_key::kEnd, pc_key::kRight, kEnter}), "abc  ", 3, 13,
       3},
      {"ctrl-s is left, ctrl-d is right", "abc  ", 3,
       Keys({CtrlKey('s'), CtrlKey('s'), CtrlKey('d'), kEnter}), "abc  ", 3, 13, 2},
      {"ctrl-q ctrl-s is home", "abc  ", 3, Keys({kCtrlQ, CtrlKey('s'), kEnter}), "abc  ", 3, 13,
       0},
      {"ctrl-q ctrl-d is end", "abc  ", 3, Keys({pc_key::kHome, kCtrlQ, CtrlKey('d'), kEnter}),
       "abc  ", 3, 13, 3},
      {"the prefix qualifies one key only", "abc  ", 3,
       Keys({kCtrlQ, pc_key::kLeft, CtrlKey('s'), kEnter}), "abc  ", 3, 13, 1},
      {"word left from 5 to 3", "ab cd", 5, Keys({pc_key::kCtrlLeft, kEnter}), "ab cd", 5, 13, 3},
      {"word left from 3 to 0", "ab cd", 5, Keys({pc_key::kCtrlLeft, CtrlKey('a'), kEnter}),
       "ab cd", 5, 13, 0},
      {"word right from 0 to 3", "ab cd", 5, Keys({pc_key::kHome, pc_key::kCtrlRight, kEnter}),
       "ab cd", 5, 13, 3},
      {"word right from 3 to 5", "ab cd", 5,
       Keys({pc_key::kHome, CtrlKey('f'), pc_key::kCtrlRight, kEnter}), "ab cd", 5, 13, 5},
      {"word left over two spaces", "ab  cd", 6, Keys({pc_key::kCtrlLeft, kEnter}), "ab  cd", 6, 13,
       4},
      // The scan for a word's start stops short of position 0: a word after a leading space
      // is not one to stop at.
      {"word left from 3 of \" ab\" goes to 0", " ab", 3, Keys({pc_key::kCtrlLeft, kEnter}), " ab",
       3, 13, 0},
      {"word right reaches a word of one character at the end", "ab c", 4,
       Keys({pc_key::kHome, pc_key::kCtrlRight, kEnter}), "ab c", 4, 13, 3},
      {"word left from 1 goes to 0", "ab cd", 5,
       Keys({pc_key::kHome, pc_key::kRight, pc_key::kCtrlLeft, kEnter}), "ab cd", 5, 13, 0},
  };
  for (const EditCase& c : cases) Run(c);
}

TEST_F(LineEditTest, HowTheEditEnds) {
  // Enter, Esc and Tab exit with their character codes 13, 27 and 9. Keys without a character exit
  // with their negated scan code, so Up, 72, gives -72, and the Ctrl letters give the code of the
  // key they stand in for. An edit that ends because the field is full gives 0. In the last case
  // the refused 1 rings, but the test for a full field still follows, so the edit ends with the
  // cursor at P = 0.
  const EditCase cases[] = {
      {"esc", "ab ", 2, Keys({"c", pc_key::kEsc}), "abc", 3, 27, 3},
      {"must fill refuses enter on a field not yet full", "ab ", 2, Keys({kEnter, "c", kEnter}),
       "abc", 3, 13, 3, 1, With().MustFill()},
      {"must fill holds back esc and other keys too", "ab ", 2,
       Keys({pc_key::kEsc, pc_key::kUp, "c", pc_key::kUp}), "abc", 3, -72, 3, 2,
       With().MustFill().OtherKeysEnd()},
      {"tab is refused unless it ends the edit", "   ", 0, Keys({pc_key::kTab, kEnter}), "   ", 0,
       13, 0, 1},
      {"tab ends the edit", "   ", 0, Keys({pc_key::kTab}), "   ", 0, 9, 0, 0, With().TabEnds()},
      {"up and f1 are refused unless other keys end", "   ", 0,
       Keys({pc_key::kUp, pc_key::kF1, kEnter}), "   ", 0, 13, 0, 2},
      {"ctrl-e ends like up", "   ", 0, Keys({CtrlKey('e')}), "   ", 0, -72, 0, 0,
       With().OtherKeysEnd()},
      {"ctrl-r ends like pgup", "   ", 0, Keys({CtrlKey('r')}), "   ", 0, -73, 0, 0,
       With().OtherKeysEnd()},
      {"ctrl-x ends like down", "   ", 0, Keys({CtrlKey('x')}), "   ", 0, -80, 0, 0,
       With().OtherKeysEnd()},
      {"ctrl-c ends like pgdn", "   ", 0, Keys({CtrlKey('c')}), "   ", 0, -81, 0, 0,
       With().OtherKeysEnd()},
      {"f1 ends with -59", "   ", 0, Keys({pc_key::kF1}), "   ", 0, -59, 0, 0,
       With().OtherKeysEnd()},
      {"end when full: the key that fills the field", "ab ", 2, Keys({"c"}), "abc", 3, 0, 3, 0,
       With().EndWhenFull()},
      {"end when full: a refused key in a full field, must fill untested", "abc", 3, Keys({"1"}),
       "abc", 3, 0, 0, 1,
       With().Mask(char_class::kLetters).MustFill().StartColumn(1).EndWhenFull()},
  };
  for (const EditCase& c : cases) Run(c);
}

TEST_F(LineEditTest, WidthZeroReturnsAtOnce) {
  machine.bios.cursorShape = 0x2607;
  Text field;
  int16_t length = 0;
  int16_t exitCode = 99;
  // Must fill is on too, and neither the cells nor the cursor shape may change, so the return has
  // to come before any drawing.
  const std::vector<uint8_t> screen = machine.ScreenCells();
  LineEdit(field, length, kAll, 1, 0x1F, exitCode);  // no key scripted: it must not wait
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(machine.ScreenCells(), screen);
  EXPECT_EQ(machine.bios.cursorShape, 0x2607);
}

TEST_F(LineEditTest, CursorAfterAFieldEndingInColumn80) {
  machine.SetCursorPosition(0, 4, 75);  // row 5, column 76
  // At P = W = 5 the x has no room, and the cursor would belong in column 81; it is held at column
  // 80 and does not wrap to the next row.
  machine.Type("x");
  machine.Type(kEnter);
  Text field = "abcde";
  int16_t length = 5;
  int16_t exitCode = 0;
  LineEdit(field, length, kAll, 0, 0x07, exitCode);
  EXPECT_EQ(machine.CursorRow(), 5);
  EXPECT_EQ(machine.CursorColumn(), 80);
  EXPECT_EQ(machine.RowText(5, 76, 80), "abcde");
}

TEST_F(LineEditTest, LengthOutsideTheFieldIsBroughtInside) {
  machine.Type(pc_key::kBackspace);
  machine.Type(kEnter);
  Text field = "abc";
  // 40 is cut to the width 3, so the backspace removes index 2 and leaves "ab " with length 2;
  // used as it stands, it would point past the field.
  int16_t length = 40;
  int16_t exitCode = 0;
  LineEdit(field, length, kAll, 0, 0x07, exitCode);
  EXPECT_EQ(field, "ab ");
  EXPECT_EQ(length, 2);
}

TEST_F(LineEditTest, PadCharacterOption) {
  machine.Type(kEnter);
  machine.Type(kEnter);
  Text field = "ab   ";
  int16_t length = 2;
  int16_t exitCode = 0;
  SetEditOptions(".", 0, 0, 0, 0);
  LineEdit(field, length, kAll, 0, 0x07, exitCode);
  EXPECT_EQ(machine.RowText(1, 1, 5), "ab...");
  SetEditOptions("", 0, 0, 0, 0);  // an empty pad keeps the last one
  // The second edit is drawn on row 2, so its dots cannot be left over from the first.
  machine.SetCursorPosition(0, 1, 0);
  LineEdit(field, length, kAll, 0, 0x07, exitCode);
  EXPECT_EQ(machine.RowText(2, 1, 5), "ab...");
}

// The cursor shape as the editor left it when it asked for each key.
std::vector<uint16_t> shapesSeen;
bool RecordShape(const KeyStroke&) {
  shapesSeen.push_back(TheMachine().bios.cursorShape);
  return false;
}

TEST_F(LineEditTest, CursorShapeFollowsTheInsertFlag) {
  struct ShapeCase {
    bool monochrome;
    uint16_t overtype;
    uint16_t insert;
  };
  for (const ShapeCase& c : {ShapeCase{false, 0x0607, 0x0407}, ShapeCase{true, 0x0B0D, 0x080D}}) {
    SCOPED_TRACE(c.monochrome ? "monochrome" : "colour");
    machine.ConfigureAdapter(c.monochrome);
    machine.bios.cursorShape = 0x2607;  // hidden, as the program keeps it between edits
    machine.bios.keyboardFlags = 0;
    machine.SetKeyWatch(&RecordShape);
    shapesSeen.clear();
    machine.Type("a");
    machine.Type(pc_key::kIns);  // the keyboard flips the flag before the editor sees the key
    machine.Type("b");
    machine.Type(CtrlKey('v'));
    machine.Type(pc_key::kIns);
    machine.Type(kEnter);
    machine.SetCursorPosition(0, 0, 0);
    Text field = "     ";
    int16_t length = 0;
    int16_t exitCode = 0;
    LineEdit(field, length, kAll, 0, 0x07, exitCode);
    machine.SetKeyWatch(nullptr);

    // One shape per key, taken before the key acts: a and the first Ins are asked for in overtype,
    // b and Ctrl-V in insert, the second Ins in overtype after Ctrl-V has switched back, and Enter
    // in insert.
    EXPECT_EQ(shapesSeen, (std::vector<uint16_t>{c.overtype, c.overtype, c.insert, c.insert,
                                                 c.overtype, c.insert}));
    EXPECT_EQ(machine.bios.cursorShape, 0x2607) << "the shape found at the start comes back";
    EXPECT_NE(machine.bios.keyboardFlags & kInsertFlag, 0) << "the insert state outlives the edit";
    EXPECT_EQ(field, "ab   ");
    EXPECT_EQ(machine.RowText(1, 1, 5), "ab___");
  }
}

TEST_F(LineEditTest, RetraceWaitsPerDrawnCell) {
  Text field = "    ";
  int16_t length = 0;
  int16_t exitCode = 0;
  auto edit = [&] {
    machine.Type("a");
    // It also brings the cursor back to the field's first column, where the next edit will begin,
    // since LineEdit draws from the cursor's place.
    machine.Type(pc_key::kLeft);  // a cursor move does not redraw
    machine.Type(kEnter);
    field = "    ";
    length = 0;
    uint64_t before = machine.RetraceWaits();
    LineEdit(field, length, kAll, 0, 0x07, exitCode);
    return machine.RetraceWaits() - before;
  };
  EXPECT_EQ(edit(), 8u);  // two drawings of four cells
  SetEditOptions("_", 0, 0, 0, 1);
  EXPECT_EQ(edit(), 0u);
  // The option is put back to 0 first, so that the zero count on the monochrome adapter comes from
  // the adapter.
  SetEditOptions("_", 0, 0, 0, 0);
  machine.ConfigureAdapter(true);
  EXPECT_EQ(edit(), 0u);
  EXPECT_EQ(machine.RowText(1, 1, 4), "a___");  // drawn in the monochrome adapter's memory
  // Once a field was drawn on a monochrome adapter the no-wait option stays on.
  machine.ConfigureAdapter(false);
  EXPECT_EQ(edit(), 0u);
}

}  // namespace
}  // namespace quirefold
