#include "screen_kit/line_edit.h"

#include <algorithm>

#include "screen_kit/platform/pc_keys.h"
#include "screen_kit/platform/platform.h"

namespace quirefold {

namespace {

// The options; they hold from one edit to the next until set again.
struct EditOptions {
  uint8_t pad = '_';
  bool otherKeysEnd = false;
  bool bellOnRefused = false;
  bool bellAtEnd = false;
  bool noWait = false;
  int16_t startColumn = 0;
  bool endWhenFull = false;
  int16_t caseMode = 0;
  bool tabEnds = false;
};

EditOptions options;

constexpr uint8_t kSpace = 32;

// One edit: where the field is, its text, and the cursor index P (0 <= pos <= len <= width).
struct Edit {
  Machine& machine;
  Text& field;
  int width;
  int len;
  int pos;
  int16_t classMask;
  bool mustFill;
  uint8_t attr;
  uint8_t originRow;
  uint8_t originColumn;
  uint8_t insertShape[2];
  uint8_t overtypeShape[2];
};

enum class Outcome { kGoOn, kEnd };

int16_t ClassOf(uint8_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return char_class::kLetters;
  if (c >= '0' && c <= '9') return char_class::kDigits;
  if (c == kSpace) return char_class::kSpace;
  if (c >= 128) return char_class::kHigh;
  return char_class::kOtherPrintable;  // 33-126 outside letters and digits
}

uint8_t Byte(const Edit& e, int i) {
  return static_cast<uint8_t>(e.field[static_cast<std::size_t>(i)]);
}
void SetByte(Edit& e, int i, uint8_t c) {
  e.field[static_cast<std::size_t>(i)] = static_cast<char>(c);
}

// Every cell of the field: the text, then the pad character.
void DrawField(Edit& e) {
  Machine& m = e.machine;
  uint16_t segment = kColourSegment;
  if (m.bios.crtPort == kMonoCrtPort) {
    segment = kMonoSegment;
    options.noWait = true;  // a monochrome adapter never needs the retrace wait, from now on
  }
  const uint32_t columns = m.bios.columns & 0xFF;
  uint32_t offset = m.bios.pageStart + 2u * (e.originRow * columns + e.originColumn);
  for (int i = 0; i < e.width; ++i, offset += 2) {
    uint8_t c = i < e.len ? Byte(e, i) : options.pad;
    if (!options.noWait) m.WaitRetrace();
    m.WriteVideo(segment, offset, c);
    m.WriteVideo(segment, offset + 1, e.attr);
  }
}

void PlaceCursor(Edit& e) {
  Machine& m = e.machine;
  int column = e.originColumn + (e.pos & 0xFF);
  // After a field that ends at the right edge the cursor shows on the last column.
  if (column == (m.bios.columns & 0xFF)) --column;
  m.SetCursorPosition(m.bios.activePage, e.originRow, static_cast<uint8_t>(column));
}

void SetShapeForInsertState(Edit& e) {
  const uint8_t* shape =
      (e.machine.bios.keyboardFlags & kInsertFlag) != 0 ? e.insertShape : e.overtypeShape;
  e.machine.SetCursorShape(shape[0], shape[1]);
}

void Refuse(Edit& e) {
  if (options.bellOnRefused) e.machine.Bell();
}

// Ends the edit with `code` unless must fill holds it back on a field not yet full.
Outcome ExitRequest(Edit& e, int16_t code, int16_t& exitCode) {
  if (e.mustFill && e.len != e.width) {
    Refuse(e);
    return Outcome::kGoOn;
  }
  exitCode = code;
  return Outcome::kEnd;
}

void DeleteAtCursor(Edit& e) {
  if (e.pos == e.len) return;
  for (int i = e.pos; i < e.len - 1; ++i) SetByte(e, i, Byte(e, i + 1));
  SetByte(e, e.len - 1, kSpace);
  --e.len;
  DrawField(e);
  PlaceCursor(e);
}

void WordLeft(Edit& e) {
  int target = 0;
  for (int i = e.pos - 2; i >= 1; --i) {
    if (Byte(e, i) == kSpace && Byte(e, i + 1) != kSpace) {
      target = i + 1;
      break;
    }
  }
  e.pos = target;  // also the case P <= 1, where the loop does not run
}

void WordRight(Edit& e) {
  if (e.pos == e.len) return;
  int target = e.len;
  for (int j = e.pos + 1; j <= e.len - 1; ++j) {
    if (Byte(e, j) != kSpace && Byte(e, j - 1) == kSpace) {
      target = j;
      break;
    }
  }
  e.pos = target;
}

void ClearToEnd(Edit& e) {
  for (int i = e.pos; i < e.len; ++i) SetByte(e, i, kSpace);
  e.len = e.pos;
  DrawField(e);
  PlaceCursor(e);
}

Outcome TypeCharacter(Edit& e, uint8_t c, int16_t& exitCode) {
  if (options.caseMode > 0 && c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
  if (options.caseMode < 0 && c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c + 32);

  if (e.pos == e.width) {
    if (options.bellAtEnd) e.machine.Bell();
  } else if ((e.classMask & 0xFF) == 0) {
    // No class accepted: dropped without a bell.
  } else if ((ClassOf(c) & e.classMask) == 0) {
    Refuse(e);
  } else if ((e.machine.bios.keyboardFlags & kInsertFlag) != 0) {
    if (e.len < e.width) {  // in a full field an inserted character is dropped silently
      for (int i = e.len; i > e.pos; --i) SetByte(e, i, Byte(e, i - 1));
      ++e.len;
      SetByte(e, e.pos++, c);
      DrawField(e);
      PlaceCursor(e);
    }
  } else {
    if (e.pos == e.len) ++e.len;
    SetByte(e, e.pos++, c);
    DrawField(e);
    PlaceCursor(e);
  }

  // Any printable key that leaves the field full ends it, refused or not.
  if (options.endWhenFull && e.len == e.width) {
    exitCode = 0;
    return Outcome::kEnd;
  }
  return Outcome::kGoOn;
}

Outcome OtherSpecialKey(Edit& e, uint8_t scan, int16_t& exitCode) {
  if (!options.otherKeysEnd) {
    Refuse(e);
    return Outcome::kGoOn;
  }
  return ExitRequest(e, static_cast<int16_t>(-scan), exitCode);
}

Outcome SpecialKey(Edit& e, uint8_t scan, int16_t& exitCode) {
  switch (scan) {
    case pc_key::kDel.scanCode: DeleteAtCursor(e); break;
    case pc_key::kLeft.scanCode:
      if (e.pos > 0) --e.pos;
      PlaceCursor(e);
      break;
    case pc_key::kRight.scanCode:
      if (e.pos < e.len) ++e.pos;
      PlaceCursor(e);
      break;
    case pc_key::kHome.scanCode:
      e.pos = 0;
      PlaceCursor(e);
      break;
    case pc_key::kEnd.scanCode:
      e.pos = e.len;
      PlaceCursor(e);
      break;
    case pc_key::kCtrlLeft.scanCode:
      WordLeft(e);
      PlaceCursor(e);
      break;
    case pc_key::kCtrlRight.scanCode:
      WordRight(e);
      PlaceCursor(e);
      break;
    case pc_key::kCtrlEnd.scanCode: ClearToEnd(e); break;
    case pc_key::kIns.scanCode:
      SetShapeForInsertState(e);
      break;  // the keyboard has flipped the flag
    default: return OtherSpecialKey(e, scan, exitCode);
  }
  return Outcome::kGoOn;
}

// A key with a character code: printable characters are typed, control codes act as the
// special key they stand for or are refused.
Outcome ControlOrCharacter(Edit& e, uint8_t code, bool prefix, int16_t& exitCode) {
  switch (code) {
    case 13: return ExitRequest(e, 13, exitCode);
    case 27: return ExitRequest(e, 27, exitCode);
    case 9:
      if (options.tabEnds) return ExitRequest(e, 9, exitCode);
      Refuse(e);
      return Outcome::kGoOn;
    case 8:
    case 127:
      if (e.pos == 0) {
        Refuse(e);
      } else {
        --e.pos;
        DeleteAtCursor(e);
      }
      return Outcome::kGoOn;
    case 7: return SpecialKey(e, pc_key::kDel.scanCode, exitCode);
    case 19:
      return SpecialKey(e, prefix ? pc_key::kHome.scanCode : pc_key::kLeft.scanCode, exitCode);
    case 4:
      return SpecialKey(e, prefix ? pc_key::kEnd.scanCode : pc_key::kRight.scanCode, exitCode);
    case 1: return SpecialKey(e, pc_key::kCtrlLeft.scanCode, exitCode);
    case 6: return SpecialKey(e, pc_key::kCtrlRight.scanCode, exitCode);
    case 25:
      if (prefix) return SpecialKey(e, pc_key::kCtrlEnd.scanCode, exitCode);
      Refuse(e);
      return Outcome::kGoOn;
    case 22:
      e.machine.bios.keyboardFlags ^= kInsertFlag;
      SetShapeForInsertState(e);
      return Outcome::kGoOn;
    case 5: return SpecialKey(e, pc_key::kUp.scanCode, exitCode);
    case 18: return SpecialKey(e, pc_key::kPgUp.scanCode, exitCode);
    case 24: return SpecialKey(e, pc_key::kDown.scanCode, exitCode);
    case 3: return SpecialKey(e, pc_key::kPgDn.scanCode, exitCode);
    default: break;
  }
  if (code < 32) {  // 2, 10-12, 14-16, 20, 21, 23, 26, 28-31
    Refuse(e);
    return Outcome::kGoOn;
  }
  return TypeCharacter(e, code, exitCode);
}

}  // namespace

void SetEditOptions(const Text& pad, int16_t otherKeysEnd, int16_t bellOnRefused, int16_t bellAtEnd,
                    int16_t noWait) {
  if (!pad.empty()) options.pad = static_cast<uint8_t>(pad[0]);
  options.otherKeysEnd = otherKeysEnd != 0;
  options.bellOnRefused = bellOnRefused != 0;
  options.bellAtEnd = bellAtEnd != 0;
  options.noWait = noWait != 0;
}

void SetEditStart(int16_t startColumn, int16_t endWhenFull) {
  options.startColumn = startColumn;
  options.endWhenFull = endWhenFull != 0;
}

void SetEditCase(int16_t caseMode, int16_t tabEnds) {
  options.caseMode = caseMode;
  options.tabEnds = tabEnds != 0;
}

void ResetEditOptions() {
  options = EditOptions{};
}

void LineEdit(Text& field, int16_t& length, int16_t classMask, int16_t mustFill, int16_t attr,
              int16_t& exitCode) {
  Machine& m = TheMachine();
  const uint16_t shapeAtStart = m.bios.cursorShape;
  const uint16_t origin = m.bios.cursorPosition[m.bios.activePage & 7];
  const bool mono = m.bios.videoMode == 7;

  const int width = static_cast<int>(std::min<std::size_t>(field.size(), 0x7FFF));
  if (width == 0) {
    exitCode = 0;
    return;
  }
  // A length or start column outside the field is brought inside it, so that no edit ever
  // reaches past the caller's string.
  const int len = std::clamp<int>(length, 0, width);
  const int pos = options.startColumn != 0 ? std::clamp<int>(options.startColumn - 1, 0, len) : len;

  Edit e{
      .machine = m,
      .field = field,
      .width = width,
      .len = len,
      .pos = pos,
      .classMask = static_cast<int16_t>(classMask & 0xFF),
      .mustFill = mustFill != 0,
      .attr = static_cast<uint8_t>(attr & 0xFF),
      .originRow = static_cast<uint8_t>(origin >> 8),
      .originColumn = static_cast<uint8_t>(origin & 0xFF),
      .insertShape = {static_cast<uint8_t>(mono ? 8 : 4), static_cast<uint8_t>(mono ? 13 : 7)},
      .overtypeShape = {static_cast<uint8_t>(mono ? 11 : 6), static_cast<uint8_t>(mono ? 13 : 7)}};

  DrawField(e);
  PlaceCursor(e);
  SetShapeForInsertState(e);

  Outcome outcome = Outcome::kGoOn;
  while (outcome == Outcome::kGoOn) {
    bool prefix = false;
    Key key = m.ReadKey();
    // Ctrl-Q qualifies exactly the key after it.
    while (key.charCode == 17) {
      prefix = true;
      key = m.ReadKey();
    }
    outcome = key.charCode == 0 ? SpecialKey(e, key.scanCode, exitCode)
                                : ControlOrCharacter(e, key.charCode, prefix, exitCode);
  }

  length = static_cast<int16_t>(e.len);
  m.SetCursorShape(static_cast<uint8_t>(shapeAtStart >> 8),
                   static_cast<uint8_t>(shapeAtStart & 0xFF));
}

}  // namespace quirefold
