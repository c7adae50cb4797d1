#include "screen_kit/output.h"

#include <type_traits>

#include "screen_kit/attr.h"
#include "screen_kit/platform/platform.h"

namespace quirefold {

namespace {

// Offsets are 16-bit, as in a real-mode segment: arithmetic wraps at 64 KiB, and whatever then
// falls outside the adapter's memory is dropped by the machine.
using Offset = uint16_t;

constexpr Offset kFixedRowBytes = 160;
constexpr Offset kFixedPageBytes = 4096;

// The kit compares only the low byte of the CRT port, and the operations differ in which port
// they test: PrintAt and ReplaceAttr look for monochrome, the rectangle operations for colour.
bool PortSaysMonochrome(const Machine& machine) {
  return (machine.bios.crtPort & 0xFF) == 0xB4;
}
bool PortSaysColour(const Machine& machine) {
  return (machine.bios.crtPort & 0xFF) == 0xD4;
}

// Rows and widths are counted in 8 bits.
uint8_t Count8(int16_t first, int16_t last) {
  return static_cast<uint8_t>(last - first + 1);
}

struct Target {
  uint16_t segment;
  Offset base;
  bool wait;
};

Target RectTarget(const Machine& machine, int16_t page, bool noWait, Offset pageSize) {
  if (!PortSaysColour(machine)) return Target{kMonoSegment, 0, false};
  return Target{kColourSegment, static_cast<Offset>(page * pageSize), !noWait};
}

Offset RectStart(const Target& target, int16_t top, int16_t left) {
  return static_cast<Offset>(target.base + kFixedRowBytes * (top - 1) + 2 * (left - 1));
}

// Moves the rectangle's cells between the screen and a save buffer, row by row without gaps: a
// read-only buffer is copied to the screen, a writable one receives the screen. A buffer too
// small for the rectangle takes part only as far as it reaches.
template <typename BufferByte>
void CopyRect(std::span<BufferByte> buffer, int16_t top, int16_t left, int16_t bottom,
              int16_t right, int16_t page, int16_t noWait) {
  constexpr bool toScreen = std::is_const_v<BufferByte>;
  Machine& machine = TheMachine();
  const Target target = RectTarget(machine, page, noWait != 0, machine.bios.pageSize);
  const uint8_t rows = Count8(top, bottom);
  const uint8_t width = Count8(left, right);
  std::size_t at = 0;
  Offset rowStart = RectStart(target, top, left);
  for (int r = 0; r < rows; ++r) {
    Offset offset = rowStart;
    for (int c = 0; c < width && at + 2 <= buffer.size(); ++c, at += 2) {
      if (target.wait) machine.WaitRetrace();
      for (Offset byte = 0; byte < 2; ++byte) {
        const auto cellByte = static_cast<Offset>(offset + byte);
        if constexpr (toScreen) {
          machine.WriteVideo(target.segment, cellByte, buffer[at + byte]);
        } else {
          buffer[at + byte] = machine.ReadVideo(target.segment, cellByte);
        }
      }
      offset = static_cast<Offset>(offset + 2);
    }
    rowStart = static_cast<Offset>(rowStart + kFixedRowBytes);
  }
}

// Where PrintAt puts its first cell, and whether it waits for the retrace.
struct PrintTarget {
  uint16_t segment;
  Offset offset;
  bool wait;
};

PrintTarget PrintAtTarget(const Machine& machine, int16_t row, int16_t column, int16_t page,
                          int16_t noWait) {
  const uint8_t columns = static_cast<uint8_t>(machine.bios.columns & 0xFF);
  const auto offset = static_cast<Offset>(2 * (((row - 1) & 255) * columns + (column - 1)));
  if (PortSaysMonochrome(machine)) return PrintTarget{kMonoSegment, offset, false};
  return PrintTarget{kColourSegment, static_cast<Offset>(offset + page * machine.bios.pageSize),
                     noWait == 0};
}

}  // namespace

void PrintAt(std::string_view text, int16_t row, int16_t column, int16_t attr, int16_t page,
             int16_t noWait) {
  if (text.empty()) return;
  Machine& machine = TheMachine();
  const PrintTarget target = PrintAtTarget(machine, row, column, page, noWait);
  Offset offset = target.offset;
  const auto attrByte = static_cast<uint8_t>(attr & 0xFF);
  for (char c : text) {
    if (target.wait) machine.WaitRetrace();
    machine.WriteVideo(target.segment, offset, static_cast<uint8_t>(c));
    machine.WriteVideo(target.segment, static_cast<Offset>(offset + 1), attrByte);
    offset = static_cast<Offset>(offset + 2);
  }
}

void ShowText(int16_t row, int16_t column, int16_t fg, int16_t bg, std::string_view text) {
  PrintAt(text, row, column, MakeAttr(fg, bg), 0, 0);
}

void ShownText::Show(int16_t row, int16_t column, int16_t fg, int16_t bg, std::string_view text) {
  ShowText(row, column, fg, bg, text);
  Machine& machine = TheMachine();
  row_ = row;
  column_ = column;
  fg_ = fg;
  bg_ = bg;
  machine_ = &machine;
  crtPort_ = machine.bios.crtPort;
  columns_ = machine.bios.columns;
  attr_ = static_cast<uint8_t>(MakeAttr(fg, bg) & 0xFF);
  const PrintTarget target = PrintAtTarget(machine, row, column, 0, 0);
  wait_ = target.wait;
  // A text that runs past the adapter's memory is left to PrintAt, which drops what falls
  // outside. (The memory is smaller than 64 KiB, so a text within it does not wrap.)
  size_ = text.size();
  const bool whole = !text.empty() && std::size_t{target.offset} + 2 * text.size() <=
                                          machine.VideoSize(target.segment);
  cells_ = whole ? machine.VideoBytes(target.segment) + target.offset : nullptr;
  last_ = whole ? cells_ + 2 * (text.size() - 1) : nullptr;
}

void ShownText::ShowLast(char byte) const {
  if (size_ == 0) return;
  ShowText(row_, static_cast<int16_t>(column_ + static_cast<int>(size_ - 1)), fg_, bg_,
           std::string_view(&byte, 1));
}

void FillRect(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t attr, int16_t page,
              int16_t noWait) {
  Machine& machine = TheMachine();
  const Target target = RectTarget(machine, page, (noWait & 0xFF) != 0, kFixedPageBytes);
  const uint8_t rows = Count8(top, bottom);
  const uint8_t width = Count8(left, right);
  const auto attrByte = static_cast<uint8_t>(attr & 0xFF);
  Offset rowStart = static_cast<Offset>(RectStart(target, top, left) + 1);
  for (int r = 0; r < rows; ++r) {
    Offset offset = rowStart;
    for (int c = 0; c < width; ++c) {
      if (target.wait) machine.WaitRetrace();
      machine.WriteVideo(target.segment, offset, attrByte);
      offset = static_cast<Offset>(offset + 2);
    }
    rowStart = static_cast<Offset>(rowStart + kFixedRowBytes);
  }
}

void SaveRect(std::span<uint8_t> buffer, int16_t top, int16_t left, int16_t bottom, int16_t right,
              int16_t page, int16_t noWait) {
  CopyRect(buffer, top, left, bottom, right, page, noWait);
}

void RestoreRect(std::span<const uint8_t> buffer, int16_t top, int16_t left, int16_t bottom,
                 int16_t right, int16_t page, int16_t noWait) {
  CopyRect(buffer, top, left, bottom, right, page, noWait);
}

void ReplaceAttr(int16_t oldAttr, int16_t newAttr) {
  Machine& machine = TheMachine();
  const uint16_t segment = PortSaysMonochrome(machine) ? kMonoSegment : kColourSegment;
  const auto from = static_cast<uint8_t>(oldAttr & 0xFF);
  const auto to = static_cast<uint8_t>(newAttr & 0xFF);
  for (Offset offset = 1; offset < 4000; offset = static_cast<Offset>(offset + 2)) {
    machine.WaitRetrace();
    if (machine.ReadVideo(segment, offset) == from) {
      machine.WaitRetrace();
      machine.WriteVideo(segment, offset, to);
    }
  }
}

}  // namespace quirefold
