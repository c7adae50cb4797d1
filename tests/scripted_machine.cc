/*
 * Feeds scripted keys to a headless machine and reads the screen back from video memory and the
 * cursor from the BIOS fields. Strokes arrive in two ways: PumpInput takes the next one from the
 * queue when the program waits, and AtCheckPoint brings those scheduled for a check point, wait or
 * no wait. Both hand them on through DeliverStroke. The read-back methods change nothing.
 */
#include "scripted_machine.h"

#include <algorithm>

#include "screen_kit/platform/pc_keys.h"

namespace quirefold::testing {

ScriptedMachine::ScriptedMachine(FileServices& files) : HeadlessMachine(files) {
  // A test looks at (and counts) every step boundary.
  seesEveryCheckPoint = true;
}

void ScriptedMachine::Type(Key key) {
  script_.push_back(ScriptStep{.stroke = KeyStroke{KeyStroke::Kind::kKey, key}});
}

void ScriptedMachine::Type(std::string_view text) {
  for (char c : text) Type(KeyForCharacter(static_cast<uint8_t>(c)));
}

void ScriptedMachine::TypeStroke(const KeyStroke& stroke) {
  script_.push_back(ScriptStep{.stroke = stroke});
}

void ScriptedMachine::ScriptScreenOutOfSight(bool outOfSight) {
  script_.push_back(ScriptStep{.stroke = {}, .changesSight = true, .outOfSight = outOfSight});
}

void ScriptedMachine::StrokeAtCheckPoint(uint64_t count, const KeyStroke& stroke) {
  // Stored as an absolute number: after 5 check points, a count of 1 gives 6, which the next
  // AtCheckPoint reaches by its increment.
  scheduled_.push_back(Scheduled{checkPoints_ + count, stroke});
}

void ScriptedMachine::AtCheckPoint() {
  ++checkPoints_;
  if (scheduled_.empty()) return;  // the usual case, and it comes for every line
  // Deliver in the order scheduled; a stroke may schedule nothing further, so a copy is safe.
  std::vector<Scheduled> due;
  // Strokes still to come move to the front, due ones to the back; stable, so both groups keep
  // their scheduled order.
  auto split = std::stable_partition(scheduled_.begin(), scheduled_.end(), [&](const Scheduled& s) {
    return s.atCheckPoint > checkPoints_;
  });
  due.assign(split, scheduled_.end());
  scheduled_.erase(split, scheduled_.end());
  for (const Scheduled& s : due) DeliverStroke(s.stroke);
}

void ScriptedMachine::PumpInput(bool wait) {
  if (!wait) return;  // the person types only when the program waits
  // Sight changes use up no wait, so several in a row all apply before the next stroke, or before
  // the throw when none follows.
  while (!script_.empty() && script_.front().changesSight) {
    screenOutOfSight = script_.front().outOfSight;
    script_.pop_front();
  }
  if (script_.empty()) throw ScriptExhausted();
  const KeyStroke stroke = script_.front().stroke;
  script_.pop_front();
  DeliverStroke(stroke);
}

uint8_t ScriptedMachine::CharAt(int row, int column) const {
  // Two bytes a cell, character first: row 2, column 3 is offset 2 * (80 + 2) = 164, its attribute
  // 165.
  return ReadVideo(DisplayedSegment(),
                   DisplayedOffset() + static_cast<uint32_t>(2 * ((row - 1) * 80 + column - 1)));
}

uint8_t ScriptedMachine::AttrAt(int row, int column) const {
  return ReadVideo(
      DisplayedSegment(),
      DisplayedOffset() + static_cast<uint32_t>(2 * ((row - 1) * 80 + column - 1)) + 1);
}

std::string ScriptedMachine::RowText(int row) const {
  return RowText(row, 1, 80);
}

std::string ScriptedMachine::RowText(int row, int first, int last) const {
  std::string text;
  for (int column = first; column <= last; ++column) {
    text.push_back(static_cast<char>(CharAt(row, column)));
  }
  return text;
}

std::string ScriptedMachine::ScreenText() const {
  std::string text;
  for (int row = 1; row <= 25; ++row) text += RowText(row) + '\n';
  return text;
}

std::vector<uint8_t> ScriptedMachine::ScreenCells() const {
  std::vector<uint8_t> cells(4000);
  for (uint32_t i = 0; i < cells.size(); ++i) {
    cells[i] = ReadVideo(DisplayedSegment(), DisplayedOffset() + i);
  }
  return cells;
}

int ScriptedMachine::CursorRow() const {
  // Row in the high byte, column in the low, both from 0: 1804h reads as row 25, column 5.
  return (bios.cursorPosition[bios.activePage & 7] >> 8) + 1;
}

int ScriptedMachine::CursorColumn() const {
  return (bios.cursorPosition[bios.activePage & 7] & 0xFF) + 1;
}

bool ScriptedMachine::CursorVisible() const {
  return ((bios.cursorShape >> 8) & kCursorHidden) == 0;
}

}  // namespace quirefold::testing
