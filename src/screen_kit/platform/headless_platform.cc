#include "screen_kit/platform/headless_platform.h"

#include <algorithm>

#include "dos_files/waitable.h"
#include "screen_kit/platform/pc_keys.h"
#include "screen_kit/platform/run_ending.h"

namespace quirefold {

HeadlessMachine::HeadlessMachine(FileServices& files) : madeWith_(&files), files_(&files) {}

HeadlessMachine::~HeadlessMachine() = default;

void HeadlessMachine::Type(Key key) {
  script_.push_back(ScriptStep{.stroke = KeyStroke{KeyStroke::Kind::kKey, key}});
}

void HeadlessMachine::Type(std::string_view text) {
  for (char c : text) Type(KeyForCharacter(static_cast<uint8_t>(c)));
}

void HeadlessMachine::TypeStroke(const KeyStroke& stroke) {
  script_.push_back(ScriptStep{.stroke = stroke});
}

void HeadlessMachine::ScriptScreenOutOfSight(bool outOfSight) {
  script_.push_back(ScriptStep{.stroke = {}, .changesSight = true, .outOfSight = outOfSight});
}

void HeadlessMachine::StrokeAtCheckPoint(uint64_t count, const KeyStroke& stroke) {
  scheduled_.push_back(Scheduled{checkPoints_ + count, stroke});
}

void HeadlessMachine::AtCheckPoint() {
  ++checkPoints_;
  if (scheduled_.empty()) return;  // the usual case, and it comes for every line
  // Deliver in the order scheduled; a stroke may schedule nothing further, so a copy is safe.
  std::vector<Scheduled> due;
  auto split = std::stable_partition(scheduled_.begin(), scheduled_.end(), [&](const Scheduled& s) {
    return s.atCheckPoint > checkPoints_;
  });
  due.assign(split, scheduled_.end());
  scheduled_.erase(split, scheduled_.end());
  for (const Scheduled& s : due) DeliverStroke(s.stroke);
}

void HeadlessMachine::WaitForSource(int handle) {
  // A signal that ends the run wakes the wait, and the caller's check point acts on it.
  if (EndingSignal() != 0) return;
  const Waitable wakeUps[] = {EndingWakeUp()};
  // With nothing to wait on but the signals (page 68 held by another run), a moment passes
  // before the caller asks again, so that the wait does not spin.
  if (Files().WaitForBytes(handle, wakeUps, handle == -1 ? FileServices::kMomentMs : -1)) {
    TakeEndingWakeUp();
  }
}

void HeadlessMachine::PumpInput(bool wait) {
  if (!wait) return;  // the person types only when the program waits
  while (!script_.empty() && script_.front().changesSight) {
    screenOutOfSight = script_.front().outOfSight;
    script_.pop_front();
  }
  if (script_.empty()) throw ScriptExhausted();
  const KeyStroke stroke = script_.front().stroke;
  script_.pop_front();
  DeliverStroke(stroke);
}

uint8_t HeadlessMachine::CharAt(int row, int column) const {
  return ReadVideo(DisplayedSegment(),
                   DisplayedOffset() + static_cast<uint32_t>(2 * ((row - 1) * 80 + column - 1)));
}

uint8_t HeadlessMachine::AttrAt(int row, int column) const {
  return ReadVideo(
      DisplayedSegment(),
      DisplayedOffset() + static_cast<uint32_t>(2 * ((row - 1) * 80 + column - 1)) + 1);
}

std::string HeadlessMachine::RowText(int row) const {
  return RowText(row, 1, 80);
}

std::string HeadlessMachine::RowText(int row, int first, int last) const {
  std::string text;
  for (int column = first; column <= last; ++column) {
    text.push_back(static_cast<char>(CharAt(row, column)));
  }
  return text;
}

std::string HeadlessMachine::ScreenText() const {
  std::string text;
  for (int row = 1; row <= 25; ++row) text += RowText(row) + '\n';
  return text;
}

std::vector<uint8_t> HeadlessMachine::ScreenCells() const {
  std::vector<uint8_t> cells(4000);
  for (uint32_t i = 0; i < cells.size(); ++i) {
    cells[i] = ReadVideo(DisplayedSegment(), DisplayedOffset() + i);
  }
  return cells;
}

int HeadlessMachine::CursorRow() const {
  return (bios.cursorPosition[bios.activePage & 7] >> 8) + 1;
}

int HeadlessMachine::CursorColumn() const {
  return (bios.cursorPosition[bios.activePage & 7] & 0xFF) + 1;
}

bool HeadlessMachine::CursorVisible() const {
  return ((bios.cursorShape >> 8) & kCursorHidden) == 0;
}

}  // namespace quirefold
