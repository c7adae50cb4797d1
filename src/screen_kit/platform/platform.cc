/*
 * Keeps the state of the simulated PC and the pointer to the current machine. Input enters through
 * a backend's PumpInput, which calls DeliverStroke and AddMousePress; KeyWaiting, ReadKey and
 * TakeMousePresses then hand it out. What counts as displayed follows bios.crtPort, which
 * ConfigureAdapter sets.
 */
#include "screen_kit/platform/platform.h"

#include <cassert>

#include "screen_kit/platform/check_point_request.h"
#include "screen_kit/platform/pc_keys.h"

namespace quirefold {

namespace {
// Not owned: whoever sets a machine must keep it alive while it is current.
Machine* current_machine = nullptr;
}  // namespace

Machine& TheMachine() {
  assert(current_machine != nullptr && "SetMachine must be called before the program runs");
  return *current_machine;
}

Machine* SetMachine(Machine* machine) {
  Machine* const before = current_machine;
  current_machine = machine;
  RequestCheckPoint();  // the new machine sees the next step boundary
  return before;
}

Machine::Machine() : colourMemory_(kColourMemorySize, 0), monoMemory_(kMonoMemorySize, 0) {
  // A freshly booted text screen: blanks in light grey on black.
  for (std::size_t i = 0; i < colourMemory_.size(); i += 2) {
    colourMemory_[i] = ' ';
    colourMemory_[i + 1] = 0x07;
  }
  for (std::size_t i = 0; i < monoMemory_.size(); i += 2) {
    monoMemory_[i] = ' ';
    monoMemory_[i + 1] = 0x07;
  }
}

Machine::~Machine() = default;

// Leaves the video memory and the cursor positions as they are.
void Machine::ConfigureAdapter(bool monochrome) {
  bios.crtPort = monochrome ? kMonoCrtPort : kColourCrtPort;
  bios.videoMode = monochrome ? 7 : 3;
  bios.cursorShape = monochrome ? 0x0B0C : 0x0607;
  bios.activePage = 0;
  bios.pageStart = 0;
}

const uint8_t* Machine::VideoBytes(uint16_t segment) const {
  return segment == kMonoSegment ? monoMemory_.data() : colourMemory_.data();
}

std::size_t Machine::VideoSize(uint16_t segment) const {
  return segment == kMonoSegment ? monoMemory_.size() : colourMemory_.size();
}

uint16_t Machine::DisplayedSegment() const {
  return bios.crtPort == kMonoCrtPort ? kMonoSegment : kColourSegment;
}

uint32_t Machine::DisplayedOffset() const {
  // The monochrome memory is a single page, so pageStart counts only for colour.
  return bios.crtPort == kMonoCrtPort ? 0 : bios.pageStart;
}

bool Machine::KeyWaiting() {
  if (keyBuffer_.empty()) PumpInput(false);
  return !keyBuffer_.empty();
}

// Loops because PumpInput may bring only a mouse press, a lone shift or a stroke the watch
// swallowed, none of which fills the buffer.
Key Machine::ReadKey() {
  while (keyBuffer_.empty()) PumpInput(true);
  Key key = keyBuffer_.front();
  keyBuffer_.pop_front();
  return key;
}

void Machine::DeliverStroke(const KeyStroke& stroke) {
  if (screenOutOfSight && !(stroke.kind == KeyStroke::Kind::kKey && stroke.key == pc_key::kF10)) {
    if (stroke.kind != KeyStroke::Kind::kModifier) Bell();  // a shift alone is no key typed
    return;
  }
  if (watch_ != nullptr && watch_(stroke)) return;
  if (stroke.kind != KeyStroke::Kind::kKey) return;  // nothing of these reaches the buffer
  // Ins flips the flag and is buffered too; an Ins the watch swallowed does neither.
  if (stroke.key == pc_key::kIns) {
    bios.keyboardFlags ^= kInsertFlag;
  }
  keyBuffer_.push_back(stroke.key);
}

uint16_t Machine::TakeMousePresses(int button) {
  if (button < 0 || button > 2) return 0;
  uint16_t& presses = mousePresses_[static_cast<std::size_t>(button)];
  const uint16_t count = presses;
  presses = 0;
  return count;
}

void Machine::AddMousePress(int button) {
  if (button >= 0 && button <= 2) ++mousePresses_[static_cast<std::size_t>(button)];
}

void Machine::SetCursorPosition(uint8_t page, uint8_t row, uint8_t column) {
  // The mask keeps the index within the eight pages; row 24, column 79 is stored as 0x184F.
  bios.cursorPosition[page & 7] = static_cast<uint16_t>(row << 8 | column);
}

void Machine::SetCursorShape(uint8_t startLine, uint8_t endLine) {
  bios.cursorShape = static_cast<uint16_t>(startLine << 8 | endLine);
}

void Machine::Bell() {
  // Counted before the hook, so Bells() works even where a backend leaves OnBell empty.
  ++bells_;
  OnBell();
}

EgaAnswer Machine::QueryEga() const {
  if (!hasEga) return EgaAnswer{};
  return EgaAnswer{.bl = 3, .bh = static_cast<uint8_t>(bios.crtPort == kMonoCrtPort ? 1 : 0)};
}

void Machine::SelectBlinkByBios(bool blink) {
  blink_ = blink;
}

void Machine::WriteModeControlPort(uint8_t value) {
  // Only bit 5 matters: 0x29 turns blinking on, 0x09 off. SelectBlinkByBios sets the same flag, so
  // the later call wins.
  blink_ = (value & 0x20) != 0;
}

}  // namespace quirefold
